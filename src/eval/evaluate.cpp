#include "eval/evaluate.h"

#include <algorithm>
#include <cstdint>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/context.h"
#include "eval/geometry.h"
#include "eval/network/accumulator.h"
#include "eval/network/layers.h"

namespace marvolt {

Value damp_and_clamp(Value v, int halfmove_clock) {
  // A counter read from a FEN may exceed 100; past that point every position
  // is a claimable draw, so the value stays at zero instead of changing sign.
  int rule50 = std::clamp(halfmove_clock, 0, 100);
  v = v * (100 - rule50) / 100;
  return std::clamp(v, -(TablebaseWinThreshold - 1), TablebaseWinThreshold - 1);
}

namespace {

// Beyond this size every value ends at the clamp of damp_and_clamp,
// whatever the fifty-move counter short of 100, and it still fits in 32 bits
// when damped: holding a value here changes no result.
constexpr std::int64_t LargestDampedValue = std::int64_t(TablebaseWinThreshold - 1) * 100;

bool opposite_bishops(const Position& pos) {
  if (pos.count(White, Bishop) != 1 || pos.count(Black, Bishop) != 1) return false;
  Bitboard bishops = pos.pieces(Bishop);
  return (bishops & DarkSquares) && (bishops & ~DarkSquares);
}

}  // namespace

Value evaluate(const Position& pos) {
  const EvalContext* context = eval_context(pos);
  const Network* net = context ? context->network() : nullptr;
  if (!net) return damp_and_clamp(classical_evaluation(pos), pos.halfmove_clock());

  const Value npm = pos.non_pawn_material();
  const int r50 = pos.halfmove_clock() + 16;
  const int psq = std::abs(eg_part(pos.psq_score()));
  // The network's accumulators live in the position's own state records,
  // which only the evaluating thread touches: updating them is caching, not
  // a change of the position.
  auto adjusted_network = [&] {
    Value mat = npm + PawnValueMg * popcount(pos.pieces(Pawn));
    // A network's output can be any 32-bit sum over 16: scaled in 64 bits.
    std::int64_t scaled = std::int64_t(network_score(const_cast<Position&>(pos), *net)) * (720 + mat / 32) / 1024 + 28;
    return Value(std::clamp(scaled, -LargestDampedValue, LargestDampedValue));
  };
  // The owner's node count is a cheap source of randomness: bits 0, 1 and 3
  // are clear for two of every sixteen counts.
  const bool sampled = (context->node_count.load(std::memory_order_relaxed) & 11) == 0;

  Value v;
  if (psq * 16 > (npm / 64 + 550) * r50) {
    // A large imbalance: the classical evaluation is trusted unless it
    // finds the position close to level.
    v = classical_evaluation(pos);
    if (std::abs(v) * 16 < 150 * r50) v = adjusted_network();
    else if (opposite_bishops(pos) && std::abs(v) * 16 < (npm / 64 + 550) * r50 && sampled) v = adjusted_network();
  } else {
    v = psq > 31 && sampled ? classical_evaluation(pos) : adjusted_network();
  }
  return damp_and_clamp(v, pos.halfmove_clock());
}

}  // namespace marvolt
