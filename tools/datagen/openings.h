// Starting positions of the self-play games: half of them a balanced
// eight-ply line of ordinary opening theory followed by 0 to 4 random plies,
// half 6 to 10 random plies from the start position. A chosen share of the
// games starts instead from one of the 960 Chess960 start positions with 4 to
// 8 random plies, so that the data also knows kings and rooks off their
// usual squares.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"

namespace marvolt::datagen {

extern const char* const BalancedLines[];
extern const std::size_t BalancedLineCount;

// Where an opening began and the moves it played, for the binary game form.
struct OpeningLine {
  int chess960_number = -1;  // -1: the standard start position
  std::vector<Move> moves;
};

// Sets up `pos` on a fresh `history` and plays an opening drawn from `rng`,
// from a Chess960 start position in `chess960_percent` of the games (the
// position is then in Chess960 mode); never ends in a position without
// legal moves. `line`, when given, receives the opening.
void play_opening(Position& pos, std::deque<PositionState>& history, Xorshift64Star& rng, int chess960_percent = 0,
                  OpeningLine* line = nullptr);

}  // namespace marvolt::datagen
