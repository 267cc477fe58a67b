// The network's first-layer sums, kept in every position state so that a
// move can update them from an earlier state instead of rebuilding them.
#pragma once

#include <cstdint>

namespace marvolt {

constexpr int TransformedSize = 256;

enum AccumulatorStatus : std::int32_t { Pending = 0, UpToDate = 1, NeedsRefresh = 2 };

struct alignas(32) FeatureAccumulator {
  std::int16_t values[2][TransformedSize];
  AccumulatorStatus status[2];
};

// True while the network evaluation is in use; set when a network is loaded.
// Move making records the changed pieces only while it is set.
inline bool use_network = false;

}  // namespace marvolt
