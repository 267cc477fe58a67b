// What a position tells whoever owns it: every move made through it is
// counted. The evaluation's context (eval/context.h) builds on this, and a
// searcher on that; a position without an owner counts nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace marvolt {

class PositionOwner {
 public:
  PositionOwner(const PositionOwner&) = delete;
  PositionOwner& operator=(const PositionOwner&) = delete;

  // Moves made by positions of this owner (the search's node count).
  std::atomic<std::uint64_t> node_count{0};

 protected:
  // Only as the base of the evaluation's context, which the evaluation
  // takes every owner to be.
  PositionOwner() = default;
  ~PositionOwner() = default;
};

}  // namespace marvolt
