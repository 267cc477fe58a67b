/*
 * Turns squares, moves, boards and scores into text, and finds a move from its text. Reading has
 * no parser of its own: it writes out each legal move with the same routine used for output and
 * compares, so both directions agree by construction.
 */
#include "board/notation.h"

#include <cctype>

#include "board/movegen.h"
#include "board/position.h"

namespace marvolt {

std::string square_text(Square s) { return {char('a' + file_of(s)), char('1' + rank_of(s))}; }

std::string move_text(Move m, bool chess960) {
  if (m == NoMove) return "(none)";
  if (m == NullMove) return "0000";
  Square from = move_from(m), to = move_to(m);
  if (move_kind(m) == Castling && !chess960) to = make_square(to > from ? 6 : 2, rank_of(from));
  std::string text = square_text(from) + square_text(to);
  if (move_kind(m) == Promotion) text += PieceChars[8 + promotion_type(m)];
  return text;
}

std::string fen_placement(const Piece* board) {
  std::string field;
  for (int r = 7; r >= 0; --r) {
    int empties = 0;
    for (int f = 0; f < 8; ++f) {
      const Piece pc = board[make_square(f, r)];
      if (pc == NoPiece) {
        ++empties;
        continue;
      }
      if (empties) field += char('0' + empties);
      empties = 0;
      field += PieceChars[pc];
    }
    if (empties) field += char('0' + empties);
    if (r > 0) field += '/';
  }
  return field;
}

std::string value_text(Value v) {
  if (!is_mate_value(v)) return "cp " + std::to_string(to_centipawns(v));
  // A negative score counts from -MateValue: v = -MateValue + 4 gives -4 / 2, printed as "mate
  // -2".
  return "mate " + std::to_string(v > 0 ? (InfiniteValue - v) / 2 : (-MateValue - v) / 2);
}

Move move_from_text(const Position& pos, std::string token) {
  // Only the promotion letter is lowered, so "e7e8Q" matches while "E2E4" does not.
  if (token.size() == 5) token[4] = char(std::tolower(static_cast<unsigned char>(token[4])));
  for (const ScoredMove& sm : LegalMoveList(pos))
    if (move_text(sm.move, pos.chess960()) == token) return sm.move;
  return NoMove;
}

}  // namespace marvolt
