// Piece-square table: for every piece and square, its material value plus a
// placement bonus, as a (middlegame, endgame) pair from White's point of
// view. The position keeps the sum over its pieces incrementally.
#pragma once

#include "board/types.h"

namespace marvolt {

extern PhaseScore PieceSquareTable[PieceCodeCount][64];

// Fills the table; called once at start-up before any position is set up.
void init_piece_square_tables();

}  // namespace marvolt
