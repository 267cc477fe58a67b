// Tablebase probes of one registry for the rest of the engine: win/draw/loss and distance to
// zeroing of a position (captures and, for distances, pawn moves resolved by a
// small search first), the ranking of the root moves before a search with the
// probing limits it leaves for the search, and the two lines of the "d"
// command. Positions with castling rights must not be probed.
#pragma once

#include <string>
#include <vector>

#include "board/types.h"
#include "tablebases/registry.h"

namespace marvolt {

class Position;

enum WdlOutcome : int { Loss = -2, BlessedLoss = -1, Draw = 0, CursedWin = 1, Win = 2 };

enum TbStatus : int { Failed = 0, Success = 1, OpponentSide = -1, ZeroingBest = 2 };

// The option values the root ranking starts from: "Syzygy50MoveRule",
// "SyzygyProbeDepth", "SyzygyProbeLimit".
struct TbProbeOptions {
  bool use_50_move_rule = true;
  int probe_depth = 1;
  int probe_limit = 7;
};

// The probing settings of one search, fixed by the root ranking.
struct TbSearchSettings {
  int probe_limit = 0;           // largest piece count probed inside the search; 0: no probes
  int probe_depth = 0;           // shallowest remaining depth probed
  bool use_50_move_rule = true;  // cursed wins and blessed losses are draws
  bool root_in_table = false;    // the root moves were ranked by the tables
};

// One root move with its tablebase rank (higher is better; 0 unranked) and
// the score that rank stands for.
struct TbRootMove {
  Move move = NoMove;
  int rank = 0;
  Value score = -InfiniteValue;
};

// The outcome for the side to move. The caller sets status to Success; it
// ends Failed (a needed table is missing; the result is then meaningless),
// Success or ZeroingBest. The position is restored before returning.
WdlOutcome query_wdl(const TablebaseRegistry& tables, Position& pos, TbStatus& status);

// Signed plies to the next zeroing move: positive when the side to move
// wins, 0 for a draw or a failure (status Failed). 100 is added beyond the
// 50-move rule (cursed wins and blessed losses).
int query_dtz(const TablebaseRegistry& tables, Position& pos, TbStatus& status);

// Ranks and scores the root moves when the root is in the tables, and sorts
// them best first (stably); every rank is 0 when the root is not ranked.
// Returns the probing settings for the search that follows.
TbSearchSettings tb_rank_root_moves(const TablebaseRegistry& tables, Position& pos, std::vector<TbRootMove>& moves,
                                    const TbProbeOptions& options);

// The "Tablebases WDL"/"Tablebases DTZ" lines (each preceded by a newline)
// that the "d" command appends for positions within the loaded tables, or "".
std::string tb_display_lines(const TablebaseRegistry& tables, const Position& pos);

// The words printed for an outcome and a probe status.
const char* wdl_word(int wdl);
const char* status_word(int status);

}  // namespace marvolt
