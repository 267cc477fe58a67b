/*
 * Answers win/draw/loss and distance queries from the tables and uses them to rank root moves.
 * query_wdl and query_dtz both go through resolve_captures, which searches captures before reading
 * a stored value. Results travel in the return value and their validity in status, so a returned 0
 * means nothing once status is Failed. tb_rank_root_moves tries distances first and falls back to
 * plain outcomes when a probe fails. Moves are played on the caller's position and taken back
 * before each function returns.
 */
#include "tablebases/probe.h"

#include <algorithm>
#include <cstdio>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "tablebases/format.h"
#include "tablebases/indexing.h"

namespace marvolt {

namespace {

constexpr int sign(int v) { return (v > 0) - (v < 0); }

// Distance of a position whose best move zeroes the counter.
constexpr int dtz_of_zeroing(int wdl) {
  // Cursed and blessed results lie 100 plies further out, the same offset query_dtz adds to stored
  // distances.
  return wdl == Win ? 1 : wdl == CursedWin ? 101 : wdl == BlessedLoss ? -101 : wdl == Loss ? -1 : 0;
}

bool is_mate(const Position& pos) { return pos.checkers() && LegalMoveList(pos).size() == 0; }

// The WDL form returns an outcome in -2..2; the DTZ form returns an unsigned distance, to which
// query_dtz gives the sign. wdl matters only for DTZ, where it selects the value list and the
// unit.
template <tb::TableKind Kind>
int read_table_value(const TablebaseRegistry& tables, Position& pos, TbStatus& status, int wdl) {
  // Bare kings are a draw and need no table.
  if (popcount(pos.pieces()) == 2) return 0;
  if constexpr (Kind == tb::WdlKind) {
    tb::WdlTableEntry* entry = tables.find_wdl_entry(pos.material_key());
    if (!entry || !tables.load_table_file(*entry, pos)) {
      status = Failed;
      return 0;
    }
    const tb::TableIndex at = tb::table_index(pos, *entry);
    const int v = at.sub_table ? tb::decode_value(*at.sub_table, at.index) : tb::CorruptValue;
    if (v < 0) {
      status = Failed;
      return 0;
    }
    // Stored values 0..4 become -2..2, so a stored 4 is a win.
    return v - 2;
  } else {
    tb::DtzTableEntry* entry = tables.find_dtz_entry(pos.material_key());
    if (!entry || !tables.load_table_file(*entry, pos)) {
      status = Failed;
      return 0;
    }
    const tb::TableIndex at = tb::table_index(pos, *entry);
    // Not a failure: query_dtz answers this status by looking one ply ahead.
    if (at.opponent_side) {
      status = OpponentSide;
      return 0;
    }
    int v = at.sub_table ? tb::decode_value(*at.sub_table, at.index) : tb::CorruptValue;
    // A corrupt value must skip the adjustment, which could otherwise hide the negative number
    // that signals failure.
    if (v >= 0) v = tb::adjust_dtz_value(*entry, at.file, v, wdl);
    if (v < 0) {
      status = Failed;
      return 0;
    }
    return v;
  }
}

// The best outcome over the captures (and, when zeroing, the pawn moves),
// against the stored value when those moves do not settle it.
template <bool Zeroing>
WdlOutcome resolve_captures(const TablebaseRegistry& tables, Position& pos, TbStatus& status) {
  // Starts from the worst outcome, so without any considered move the stored value decides.
  int best = Loss;
  int considered = 0;
  const LegalMoveList moves(pos);
  for (const ScoredMove& sm : moves) {
    const Move m = sm.move;
    // Captures are searched in both forms. Each one removes a piece, which bounds the recursion
    // through query_wdl.
    if (!pos.is_capture(m) && !(Zeroing && type_of(pos.moved_piece(m)) == Pawn)) continue;
    ++considered;
    PositionState st;
    pos.play_move(m, st);
    // The reply is scored for the opponent, hence the minus sign.
    const int v = -query_wdl(tables, pos, status);
    pos.take_back(m);
    // Draw is only a placeholder here; callers have to test status first.
    if (status == Failed) return Draw;
    if (v > best) {
      best = v;
      if (v >= Win) {
        status = ZeroingBest;
        return WdlOutcome(v);
      }
    }
  }
  // When every legal move was searched, the stored value is not consulted. This matters for en
  // passant, which the table index does not encode. Mate and stalemate have no moves at all and
  // still go to the table.
  const bool all_done = considered > 0 && considered == moves.size();
  int v = best;
  if (!all_done) {
    v = read_table_value<tb::WdlKind>(tables, pos, status, 0);
    if (status == Failed) return Draw;
  }
  if (best >= v) {
    // On equality a winning capture or pawn move settles the distance too. A drawn or lost one
    // does so only if no other moves exist; otherwise a quieter move might hold out longer.
    status = best > Draw || all_done ? ZeroingBest : Success;
    return WdlOutcome(best);
  }
  status = Success;
  return WdlOutcome(v);
}

bool rank_by_dtz(const TablebaseRegistry& tables, Position& pos, std::vector<TbRootMove>& moves,
                 bool use_50_move_rule) {
  const PositionState* root = pos.state();
  // Taken before any move is played, since the ranks below measure the distance from the root's
  // own clock.
  const int c50 = root->halfmove_clock;
  bool rep = false;
  const PositionState* s = root;
  // Looks for a repetition since the last zeroing or null move. If one occurred, a win is ranked
  // by its distance, which favours progress over shuffling.
  for (int e = std::min(root->halfmove_clock, root->plies_since_null); e >= 4 && s; --e) {
    if (s->repetition != 0) {
      rep = true;
      break;
    }
    s = s->previous;
  }
  // Under the 50-move rule only ranks of 900 and up score as wins; without it, any positive rank
  // does.
  const int bound = use_50_move_rule ? 900 : 1;

  TbStatus status = Success;
  for (TbRootMove& root_move : moves) {
    const Move m = root_move.move;
    PositionState st;
    pos.play_move(m, st);
    int dtz;
    if (pos.state()->halfmove_clock == 0) {
      // query_wdl does not reset status itself, unlike query_dtz.
      status = Success;
      dtz = dtz_of_zeroing(-query_wdl(tables, pos, status));
    } else {
      const int d = -query_dtz(tables, pos, status);
      // The move just played adds one ply, away from zero on either side.
      dtz = d > 0 ? d + 1 : d < 0 ? d - 1 : 0;
    }
    // A mated opponent has distance -1, which the step above turned into 2. The test needs the
    // position after the move, so it precedes take_back.
    if (pos.checkers() && dtz == 2 && LegalMoveList(pos).size() == 0) dtz = 1;
    pos.take_back(m);
    if (status == Failed) return false;

    int r = 0;
    // With 30 plies on the clock, a win at 20 ranks 1000, or 950 after a repetition. A loss at -60
    // with a fresh clock ranks -1000 + 60 = -940, above quicker losses, because it may still reach
    // the 50-move draw.
    if (dtz > 0) r = dtz + c50 <= 99 && !rep ? 1000 : 1000 - (dtz + c50);
    else if (dtz < 0) r = -2 * dtz + c50 < 100 ? -1000 : -1000 + (-dtz + c50);

    const Value win = MateThreshold - 1;
    Value score;
    if (r >= bound) score = win;
    else if (r > 0) score = std::max(3, r - 800) * PawnValueEg / 200;
    else if (r == 0) score = 0;
    else if (r > -bound) score = std::min(-3, r + 800) * PawnValueEg / 200;
    else score = -win;
    root_move.rank = r;
    root_move.score = score;
  }
  return true;
}

bool rank_by_wdl(const TablebaseRegistry& tables, Position& pos, std::vector<TbRootMove>& moves,
                 bool use_50_move_rule) {
  // 899 stays just under the bound of 900 that rank_by_dtz uses for real wins.
  static constexpr int Rank[5] = {-1000, -899, 0, 899, 1000};
  static constexpr Value Score[5] = {-(MateThreshold - 1), -2, 0, 2, MateThreshold - 1};
  for (TbRootMove& root_move : moves) {
    const Move m = root_move.move;
    PositionState st;
    pos.play_move(m, st);
    TbStatus status = Success;
    int w = -query_wdl(tables, pos, status);
    pos.take_back(m);
    if (status == Failed) return false;
    // The rank uses the outcome before the next line merges cursed with real wins, so real wins
    // sort first even when the 50-move rule is off.
    root_move.rank = Rank[w + 2];
    if (!use_50_move_rule) w = w > Draw ? Win : w < Draw ? Loss : Draw;
    root_move.score = Score[w + 2];
  }
  return true;
}

}  // namespace

WdlOutcome query_wdl(const TablebaseRegistry& tables, Position& pos, TbStatus& status) {
  return resolve_captures<false>(tables, pos, status);
}

// Returns a signed distance, positive when the side to move wins, and 0 for a draw or a failure.
int query_dtz(const TablebaseRegistry& tables, Position& pos, TbStatus& status) {
  status = Success;
  const int w = resolve_captures<true>(tables, pos, status);
  if (status == Failed || w == Draw) return 0;
  if (status == ZeroingBest) return dtz_of_zeroing(w);

  const int d = read_table_value<tb::DtzKind>(tables, pos, status, w);
  if (status == Failed) return 0;
  // A stored 12 becomes 112 for a cursed win and -112 for a blessed loss.
  if (status != OpponentSide) return (w == BlessedLoss || w == CursedWin ? d + 100 : d) * sign(w);

  // The table stores only the other side to move: look one ply ahead.
  int best = 65535;
  for (const ScoredMove& sm : LegalMoveList(pos)) {
    const Move m = sm.move;
    const bool zeroing = pos.is_capture(m) || type_of(pos.moved_piece(m)) == Pawn;
    PositionState st;
    pos.play_move(m, st);
    int v = zeroing ? -dtz_of_zeroing(query_wdl(tables, pos, status)) : -query_dtz(tables, pos, status);
    // Mate has to be caught before the extra ply is added below, which would make it 2.
    if (v == 1 && is_mate(pos)) best = 1;
    if (!zeroing) v += sign(v);
    // The smallest value of the right sign is the fastest win, or for a loss the most negative and
    // thus the longest defence.
    if (v < best && sign(v) == sign(w)) best = v;
    pos.take_back(m);
    if (status == Failed) return 0;
  }
  // With no legal moves in a lost position, the side to move is mated, which counts as -1.
  return best == 65535 ? -1 : best;
}

TbSearchSettings tb_rank_root_moves(const TablebaseRegistry& tables, Position& pos, std::vector<TbRootMove>& moves,
                                    const TbProbeOptions& options) {
  TbSearchSettings settings;
  settings.use_50_move_rule = options.use_50_move_rule;
  settings.probe_depth = options.probe_depth;
  settings.probe_limit = options.probe_limit;
  // A limit above the largest table held is lowered to that size, and the depth requirement is
  // then dropped.
  if (settings.probe_limit > tables.max_pieces()) {
    settings.probe_limit = tables.max_pieces();
    settings.probe_depth = 0;
  }

  bool dtz_available = true;
  // The table index has no place for castling rights, so such positions are not ranked.
  if (popcount(pos.pieces()) <= settings.probe_limit && !pos.state()->castling_rights) {
    settings.root_in_table = rank_by_dtz(tables, pos, moves, settings.use_50_move_rule);
    if (!settings.root_in_table) {
      dtz_available = false;
      settings.root_in_table = rank_by_wdl(tables, pos, moves, settings.use_50_move_rule);
    }
  }

  if (settings.root_in_table) {
    std::stable_sort(moves.begin(), moves.end(),
                     [](const TbRootMove& a, const TbRootMove& b) { return a.rank > b.rank; });
    // The limit survives only if distances were unavailable and the best move scores above a draw.
    if (dtz_available || moves.empty() || moves.front().score <= 0) settings.probe_limit = 0;
  } else {
    // Clears ranks that a ranking pass may have written before it failed.
    for (TbRootMove& root_move : moves) root_move.rank = 0;
  }
  return settings;
}

const char* wdl_word(int wdl) {
  switch (wdl) {
    case Loss: return "Loss";
    case BlessedLoss: return "Blessed loss";
    case Draw: return "Draw";
    case CursedWin: return "Cursed win";
    case Win: return "Win";
    default: return "None";
  }
}

const char* status_word(int status) {
  switch (status) {
    case Failed: return "Failed";
    case Success: return "Success";
    case OpponentSide: return "Probed opponent side";
    case ZeroingBest: return "Best move zeroes DTZ";
    default: return "None";
  }
}

std::string tb_display_lines(const TablebaseRegistry& tables, const Position& pos) {
  if (pos.state()->castling_rights || popcount(pos.pieces()) > tables.max_pieces()) return "";
  PositionState st;
  // The queries play moves, so they work on a copy rebuilt from the FEN. st is declared first and
  // so outlives the copy that uses it.
  Position copy;
  copy.set_from_fen(pos.to_fen(), pos.chess960(), &st, pos.owner());
  TbStatus wdl_status = Success;
  const int wdl = query_wdl(tables, copy, wdl_status);
  TbStatus dtz_status = Success;
  const int dtz = query_dtz(tables, copy, dtz_status);
  char text[128];
  std::snprintf(text, sizeof text, "\nTablebases WDL: %4s (%s)\nTablebases DTZ: %4d (%s)", wdl_word(wdl),
                status_word(wdl_status), dtz, status_word(dtz_status));
  return text;
}

}  // namespace marvolt
