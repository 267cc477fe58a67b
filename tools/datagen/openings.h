// Starting positions of the self-play games: half of them a balanced
// eight-ply line of ordinary opening theory followed by 0 to 4 random plies,
// half 6 to 10 random plies from the start position.
#pragma once

#include <cstddef>
#include <deque>

#include "board/bitboard.h"
#include "board/position.h"

namespace marvolt::datagen {

extern const char* const BalancedLines[];
extern const std::size_t BalancedLineCount;

// Sets up `pos` from the start position on a fresh `history` and plays an
// opening drawn from `rng`; never ends in a position without legal moves.
void play_opening(Position& pos, std::deque<PositionState>& history, Xorshift64Star& rng);

}  // namespace marvolt::datagen
