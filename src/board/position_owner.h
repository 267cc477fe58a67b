// What a position tells whoever owns it: every move made through it is
// counted. What it asks of its owner: whether moves record the pieces they
// change (for a network's sums). The evaluation's context (eval/context.h)
// builds on this, and a searcher on that; a position without an owner
// counts nothing and records nothing.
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

  bool records_changed_pieces() const { return records_changed_pieces_; }

 protected:
  // Only as the base of the evaluation's context, which the evaluation
  // takes every owner to be.
  PositionOwner() = default;
  ~PositionOwner() = default;

  // Set by the evaluation's context while it has a network.
  bool records_changed_pieces_ = false;
};

}  // namespace marvolt
