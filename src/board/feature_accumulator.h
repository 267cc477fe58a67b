// The network's first-layer sums as the board stores them in every state
// record. The network code (eval/network/accumulator.h) computes and updates them.
#pragma once

#include <cstdint>

namespace marvolt {

// Sums per perspective: the width of the network's first layer.
constexpr int TransformedSize = 256;

enum AccumulatorStatus : std::int32_t { Pending = 0, UpToDate = 1, NeedsRefresh = 2 };

struct alignas(32) FeatureAccumulator {
  std::int16_t values[2][TransformedSize];
  AccumulatorStatus status[2];
};

}  // namespace marvolt
