#include "board/game_end.h"

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"

namespace marvolt {

bool insufficient_material(const Position& pos) {
  if (pos.pieces(Pawn) || pos.pieces(Rook) || pos.pieces(Queen)) return false;
  if (popcount(pos.pieces()) <= 3) return true;  // kings and at most one minor
  const Bitboard bishops = pos.pieces(Bishop);
  return !pos.pieces(Knight) && (!(bishops & DarkSquares) || !(bishops & ~DarkSquares));
}

Termination game_end(const Position& pos) {
  if (!LegalMoveList(pos).size()) return pos.checkers() ? Termination::Checkmate : Termination::Stalemate;
  if (insufficient_material(pos)) return Termination::InsufficientMaterial;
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

}  // namespace marvolt
