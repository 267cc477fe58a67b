#include "eval/evaluate.h"

#include <algorithm>

#include "board/position.h"

namespace marvolt {

// Interim evaluation until the full classical evaluation lands: the
// piece-square sum blended by the remaining non-pawn material.
Value evaluate(const Position& pos) {
  constexpr Value MidgameLimit = 15258, EndgameLimit = 3915;
  Value npm = std::clamp(pos.non_pawn_material(), EndgameLimit, MidgameLimit);
  int phase = (npm - EndgameLimit) * 128 / (MidgameLimit - EndgameLimit);
  PhaseScore s = pos.psq_score();
  Value v = (mg_part(s) * phase + eg_part(s) * (128 - phase)) / 128;
  return pos.side_to_move() == White ? v : -v;
}

}  // namespace marvolt
