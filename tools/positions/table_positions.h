// Positions for probing tables: FEN text from a board of piece letters, and
// random placements of a table's material. Header-only, shared by the
// tablebase tests, their fuzz target and the probe benchmark.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "board/notation.h"
#include "board/types.h"

namespace marvolt::positions {

// board[s] holds a FEN piece letter, or 0 for an empty square.
inline std::string fen_from_board(const char (&board)[64], bool black_to_move) {
  Piece pieces[SquareCount];
  for (int s = 0; s < SquareCount; ++s)
    pieces[s] = board[s] ? Piece(std::string_view(PieceChars).find(board[s])) : NoPiece;
  return fen_placement(pieces) + (black_to_move ? " b - - 0 1" : " w - - 0 1");
}

// The pieces of a table name such as "KRPvKR", White's before the "v".
inline std::vector<Piece> pieces_of(const std::string& name) {
  std::vector<Piece> pieces;
  Color c = White;
  for (char ch : name) {
    if (ch == 'v') {
      c = Black;
      continue;
    }
    pieces.push_back(make_piece(c, PieceType(std::string(" PNBRQK").find(ch))));
  }
  return pieces;
}

// The pieces on distinct random squares, pawns off the back ranks, either
// side to move. The result need not be legal.
inline std::string random_fen(const std::vector<Piece>& pieces, std::mt19937_64& rng) {
  char board[64] = {};
  for (Piece pc : pieces) {
    Square s;
    do s = Square(rng() % 64);
    while (board[s] || (type_of(pc) == Pawn && (rank_of(s) == 0 || rank_of(s) == 7)));
    board[s] = PieceChars[pc];
  }
  return fen_from_board(board, rng() % 2);
}

inline std::string random_fen(const std::string& name, std::mt19937_64& rng) {
  return random_fen(pieces_of(name), rng);
}

}  // namespace marvolt::positions
