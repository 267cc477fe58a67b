// Board regions the evaluation asks about: ranks and files ahead of a square
// for a colour, neighbouring files, and the spans a pawn can attack or pass.
#pragma once

#include "board/bitboard.h"

namespace marvolt {

constexpr Bitboard QueenSideFiles = FileABB | FileABB << 1 | FileABB << 2 | FileABB << 3;
constexpr Bitboard KingSideFiles = ~QueenSideFiles;
constexpr Bitboard CenterFiles = (FileABB << 2) | (FileABB << 3) | (FileABB << 4) | (FileABB << 5);
constexpr Bitboard CenterSquares = (square_bb(SqD4) | square_bb(SqE4) | square_bb(SqD5) | square_bb(SqE5));

// Ranks strictly ahead of the square's rank from colour c's side.
constexpr Bitboard forward_ranks(Color c, Square s) {
  int r = rank_of(s);
  if (c == White) return r == 7 ? 0 : AllSquares << (8 * (r + 1));
  return r == 0 ? 0 : AllSquares >> (8 * (8 - r));
}

constexpr Bitboard forward_file(Color c, Square s) { return forward_ranks(c, s) & file_bb_of(s); }

constexpr Bitboard adjacent_files(Square s) { return shift<East>(file_bb_of(s)) | shift<West>(file_bb_of(s)); }

// Squares a pawn on s could attack while advancing.
constexpr Bitboard pawn_attack_span(Color c, Square s) { return forward_ranks(c, s) & adjacent_files(s); }

// Squares an enemy pawn must hold to stop a pawn on s.
constexpr Bitboard passed_pawn_span(Color c, Square s) { return pawn_attack_span(c, s) | forward_file(c, s); }

// Squares attacked by two pawns of the colour at once.
template <Color C>
constexpr Bitboard pawn_double_attacks(Bitboard b) {
  return C == White ? shift<NorthWest>(b) & shift<NorthEast>(b) : shift<SouthWest>(b) & shift<SouthEast>(b);
}

constexpr bool opposite_colours(Square a, Square b) {
  return ((file_of(a) + rank_of(a) + file_of(b) + rank_of(b)) & 1) != 0;
}

}  // namespace marvolt
