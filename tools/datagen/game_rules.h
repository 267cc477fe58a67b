// The rules of a self-play game for training data: which positions are
// kept, when the board ends the game, and the adjudication on the search's
// own scores. Scores here are UCI centipawns; results are the board's
// Outcome (board/game_end.h).
#pragma once

#include <string>

#include "board/game_end.h"
#include "board/types.h"

namespace marvolt {

class Position;

namespace datagen {

constexpr int MinKeptPly = 16;
constexpr int MaxKeptScore = 3000;
constexpr int MaxOpeningScore = 300;
constexpr int WinScore = 1500, WinMoves = 6;
constexpr int DrawScore = 8, DrawMoves = 12, DrawFromPly = 80;
constexpr int MaxGamePly = 400;

// A search result as the engine reports it: "cp N" or "mate N".
struct ReportedScore {
  int cp = 0;  // for mates: ±100000, so that they count as decisive
  bool mate = false;
};
ReportedScore reported_score(Value v);

// Whether the searched position and its best move make a training line.
bool keep_position(const Position& pos, Move best, ReportedScore score);

// The result of the board's own game end (board/game_end.h);
// Outcome::None while the game goes on.
Outcome board_outcome(const Position& pos);

// Fed one search score per move, in game order.
class Adjudicator {
 public:
  // The score is the side to move's, `ply` the game ply of the searched position.
  Outcome record(ReportedScore score, Color side, int ply);

 private:
  int win_run_ = 0;  // > 0 White ahead, < 0 Black ahead
  int draw_run_ = 0;
};

}  // namespace datagen
}  // namespace marvolt
