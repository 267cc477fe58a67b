// The network's first-layer sums (board/feature_accumulator.h), kept in
// every position state so that a move can update them from an earlier state
// instead of rebuilding them. Offers the HalfKP feature index and the two ways of bringing a state's
// sums up to date: the incremental walk back and the rebuild from all pieces.
#pragma once

#include <cstdint>

#include "board/feature_accumulator.h"
#include "board/types.h"

namespace marvolt {

class Network;
class Position;

// Index of the feature "piece pc on s" seen from perspective c whose king
// stands on king_sq. Black sees the board turned by 180 degrees; each king
// square owns a block of 641 indices whose index 0 is never active.
constexpr std::uint32_t halfkp_index(Color c, Square king_sq, Piece pc, Square s) {
  const int orient = c == White ? 0 : 63;
  const int base = 1 + (type_of(pc) - Pawn) * 128 + (color_of(pc) != c) * 64;
  return std::uint32_t(641 * (king_sq ^ orient) + (s ^ orient) + base);
}

// Feature indices gathered for one update. A legal position has at most 30
// non-king pieces; the room for 62 keeps a rebuild of any set-up position
// inside the array.
struct FeatureBatch {
  static constexpr int Capacity = 62;
  std::uint32_t index[Capacity];
  int count = 0;

  void push(std::uint32_t i) { index[count++] = i; }
};

// Rebuilds perspective c of the current state from all pieces.
void rebuild_accumulator(Position& pos, Color c, const Network& net);

// Makes perspective c of the current state valid, from an earlier state's
// sums when that is cheaper than a rebuild. Writes at most the current state
// and one earlier state of the position's own chain, whose sums must all
// come from the same network.
void sync_accumulator(Position& pos, Color c, const Network& net);

}  // namespace marvolt
