#include "eval/evaluate.h"

#include <algorithm>

#include "board/position.h"
#include "eval/classical.h"

namespace marvolt {

Value damp_and_clamp(Value v, int halfmove_clock) {
  // A counter read from a FEN may exceed 100; past that point every position
  // is a claimable draw, so the value stays at zero instead of changing sign.
  int rule50 = std::clamp(halfmove_clock, 0, 100);
  v = v * (100 - rule50) / 100;
  return std::clamp(v, -(TablebaseWinThreshold - 1), TablebaseWinThreshold - 1);
}

Value evaluate(const Position& pos) {
  // The choice between the classical evaluation and the network goes here
  // once the network exists: when use_network is set, the piece-square
  // imbalance, the fifty-move counter and the thread's node count pick
  // network_score or classical_evaluation. Without it the classical
  // evaluation decides alone.
  Value v = classical_evaluation(pos);
  return damp_and_clamp(v, pos.halfmove_clock());
}

}  // namespace marvolt
