// Pseudo-legal move generation by kind, in a fixed emission order that the
// search relies on to break ties, and the full legal move list.
#pragma once

#include "board/types.h"

namespace marvolt {

class Position;

enum GenerationKind { Captures, Quiets, QuietChecks, Evasions, NonEvasions, Legal };

// Writes the moves of the kind (move field only) and returns the end.
ScoredMove* generate_moves(const Position& pos, GenerationKind kind, ScoredMove* list);

class LegalMoveList {
 public:
  explicit LegalMoveList(const Position& pos) : end_(generate_moves(pos, Legal, moves_)) {}
  const ScoredMove* begin() const { return moves_; }
  const ScoredMove* end() const { return end_; }
  int size() const { return int(end_ - moves_); }
  bool contains(Move m) const {
    for (const ScoredMove* p = moves_; p != end_; ++p)
      if (p->move == m) return true;
    return false;
  }

 private:
  ScoredMove moves_[MoveListCapacity];
  ScoredMove* end_;
};

}  // namespace marvolt
