// What the evaluation keeps per owner of positions: the material and pawn
// caches, the contempt and the network in use. Every position owner is one
// (a searcher builds on it); the evaluation reaches it through the position.
#pragma once

#include "board/position.h"
#include "board/position_owner.h"
#include "board/types.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace marvolt {

class Network;

class EvalContext : public PositionOwner {
 public:
  EvalContext() = default;

  PawnCache pawn_cache;
  MaterialCache material_cache;
  // Read by the classical evaluation, White's point of view.
  PhaseScore contempt = ZeroScore;

  // The network this owner's positions are evaluated with; null for the
  // classical evaluation. The network outlives every evaluation with it,
  // and positions set up before a change of network are not evaluated after.
  const Network* network() const { return network_; }
  void set_network(const Network* net) {
    network_ = net;
    records_changed_pieces_ = net != nullptr;
  }

 private:
  const Network* network_ = nullptr;
};

// The context of the position's owner, or null for a position without one.
// PositionOwner can only be built as an EvalContext's base.
inline EvalContext* eval_context(const Position& pos) { return static_cast<EvalContext*>(pos.owner()); }

}  // namespace marvolt
