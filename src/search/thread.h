// A search thread: the per-thread state that the board and the evaluation
// reach through a position's owner pointer.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace marvolt {

class Thread {
 public:
  virtual ~Thread() = default;

  std::atomic<std::uint64_t> node_count{0};
  std::atomic<std::uint64_t> tb_hit_count{0};
  std::atomic<std::uint64_t> best_move_switches{0};

  PawnCache pawn_cache;
  MaterialCache material_cache;

  // Read by the classical evaluation, White's point of view.
  PhaseScore contempt = ZeroScore;
};

}  // namespace marvolt
