// What the evaluation keeps per owner of positions: the material and pawn
// caches and the contempt. Every position owner is one (a searcher builds
// on it); the evaluation reaches it through the position.
#pragma once

#include "board/position.h"
#include "board/position_owner.h"
#include "board/types.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace marvolt {

class EvalContext : public PositionOwner {
 public:
  EvalContext() = default;

  PawnCache pawn_cache;
  MaterialCache material_cache;
  // Read by the classical evaluation, White's point of view.
  PhaseScore contempt = ZeroScore;
};

// The context of the position's owner, or null for a position without one.
// PositionOwner can only be built as an EvalContext's base.
inline EvalContext* eval_context(const Position& pos) { return static_cast<EvalContext*>(pos.owner()); }

}  // namespace marvolt
