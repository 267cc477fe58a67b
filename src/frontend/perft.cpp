/*
 * Counts legal move sequences by playing each move, recursing and taking it back, with the root
 * printing a count per move.
 */
#include "frontend/perft.h"

#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "frontend/output.h"

namespace marvolt {

std::uint64_t perft(Position& pos, int depth, bool root, const std::atomic<bool>* stop) {
  // The last ply is counted by the size of the move list, without playing its moves.
  if (!root && depth <= 1) return depth <= 0 ? 1 : std::uint64_t(LegalMoveList(pos).size());
  // Deep counts take hours; "stop" and "quit" must still end them.
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  if (stopped()) return 0;
  std::uint64_t total = 0;
  // One record serves all moves of this ply, since each is taken back before the next.
  PositionState st;
  for (const ScoredMove& sm : LegalMoveList(pos)) {
    std::uint64_t count;
    if (root && depth <= 1) {
      count = 1;
    } else {
      pos.play_move(sm.move, st);
      count = depth == 2 ? std::uint64_t(LegalMoveList(pos).size()) : perft(pos, depth - 1, false, stop);
      pos.take_back(sm.move);
    }
    if (root && stopped()) break;
    total += count;
    if (root) sync_println(move_text(sm.move, pos.chess960()) + ": " + std::to_string(count));
  }
  return total;
}

}  // namespace marvolt
