/*
 * Decides whether a position ends the game and converts between a termination, an outcome, a
 * side's share and PGN result text. game_end picks the rule that applies, outcome_of turns it into
 * a result using the side to move, and the remaining functions translate results without looking
 * at the board.
 */
#include "board/game_end.h"

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"

namespace marvolt {

bool insufficient_material(const Position& pos) {
  if (pos.pieces(Pawn) || pos.pieces(Rook) || pos.pieces(Queen)) return false;
  if (popcount(pos.pieces()) <= 3) return true;  // kings and at most one minor
  const Bitboard bishops = pos.pieces(Bishop);
  // Bishops on c1 and f8 both stand on dark squares, so the position is dead; c1 and c8 differ in
  // colour and play goes on.
  return !pos.pieces(Knight) && (!(bishops & DarkSquares) || !(bishops & ~DarkSquares));
}

Termination game_end(const Position& pos) {
  if (!LegalMoveList(pos).size()) return pos.checkers() ? Termination::Checkmate : Termination::Stalemate;
  if (insufficient_material(pos)) return Termination::InsufficientMaterial;
  // The clock counts plies, so 100 means fifty moves by each side.
  if (pos.halfmove_clock() >= 100) return Termination::FiftyMoveRule;
  // A negative distance: the earlier occurrence had itself occurred before.
  if (pos.state()->repetition < 0) return Termination::ThreefoldRepetition;
  return Termination::None;
}

std::string_view termination_name(Termination t) {
  switch (t) {
    case Termination::None: return "";
    case Termination::Checkmate: return "checkmate";
    case Termination::Stalemate: return "stalemate";
    case Termination::InsufficientMaterial: return "insufficient material";
    case Termination::FiftyMoveRule: return "fifty-move rule";
    case Termination::ThreefoldRepetition: return "threefold repetition";
  }
  return "";
}

Outcome outcome_of(Termination t, Color side_to_move) {
  if (t == Termination::None) return Outcome::None;
  if (!decisive(t)) return Outcome::Draw;
  return side_to_move == White ? Outcome::BlackWins : Outcome::WhiteWins;
}

int result_for(Outcome o, Color c) {
  if (o == Outcome::WhiteWins) return c == White ? 1 : -1;
  if (o == Outcome::BlackWins) return c == Black ? 1 : -1;
  return 0;
}

Outcome outcome_from_share(int result, Color c) {
  if (result == 0) return Outcome::Draw;
  // For Black with -1 both comparisons are false, hence equal, and White wins.
  return (result > 0) == (c == White) ? Outcome::WhiteWins : Outcome::BlackWins;
}

std::string_view result_text(Outcome o) {
  switch (o) {
    case Outcome::None: return "*";
    case Outcome::WhiteWins: return "1-0";
    case Outcome::Draw: return "1/2-1/2";
    case Outcome::BlackWins: return "0-1";
  }
  return "*";
}

std::optional<Outcome> outcome_from_text(std::string_view text) {
  // Outcome::None is left out, so "*" yields no value.
  for (Outcome o : {Outcome::WhiteWins, Outcome::Draw, Outcome::BlackWins})
    if (text == result_text(o)) return o;
  return std::nullopt;
}

}  // namespace marvolt
