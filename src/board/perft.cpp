/*
 * Walks the legal move tree depth first on a single position, playing and taking back each move,
 * and adds up the leaves. The last ply is not played out: the size of the legal move list is its
 * count.
 */
#include "board/perft.h"

#include "board/movegen.h"
#include "board/position.h"

namespace marvolt {

namespace {

std::uint64_t count_leaves(Position& pos, int depth, const std::atomic<bool>* stop, const PerftRootReport* report) {
  const bool root = report != nullptr;
  if (!root && depth <= 1) return depth <= 0 ? 1 : std::uint64_t(LegalMoveList(pos).size());
  // Deep counts take hours; "stop" and "quit" must still end them.
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  if (stopped()) return 0;
  std::uint64_t total = 0;
  PositionState st;
  for (const ScoredMove& sm : LegalMoveList(pos)) {
    std::uint64_t count;
    if (root && depth <= 1) {
      count = 1;
    } else {
      pos.play_move(sm.move, st);
      count = depth == 2 ? std::uint64_t(LegalMoveList(pos).size()) : count_leaves(pos, depth - 1, stop, nullptr);
      pos.take_back(sm.move);
    }
    // Tested before the sum and the report, because a stop during the recursion leaves this count
    // too small.
    if (root && stopped()) break;
    total += count;
    if (root) (*report)(sm.move, count);
  }
  return total;
}

}  // namespace

std::uint64_t perft(Position& pos, int depth, const std::atomic<bool>* stop, const PerftRootReport& report) {
  return count_leaves(pos, depth, stop, report ? &report : nullptr);
}

}  // namespace marvolt
