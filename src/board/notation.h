// UCI text of squares, moves and scores, and moves read from UCI text.
#pragma once

#include <string>

#include "board/types.h"

namespace marvolt {

class Position;

std::string square_text(Square s);
// Castling prints the king's destination in standard chess and the rook's
// square (king takes rook) in Chess960.
std::string move_text(Move m, bool chess960);
// The piece-placement field of a FEN, rank 8 first, from the piece on each
// of the 64 squares (NoPiece where empty).
std::string fen_placement(const Piece* board);
// "cp N" in hundredths of an endgame pawn, or "mate N" in moves.
std::string value_text(Value v);
// The legal move whose text equals the token, or NoMove.
Move move_from_text(const Position& pos, std::string token);

}  // namespace marvolt
