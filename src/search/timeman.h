// Time management: the budget of one search from the clock, increment,
// moves to go and options; the elapsed time (or nodes, in nodes-as-time
// mode); and the clock reading.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "platform/system.h"
#include "search/limits.h"

namespace marvolt {

struct TimeBudget {
  std::int64_t budget_start = 0;
  std::int64_t optimum_time = 0;
  std::int64_t maximum_time = 0;
  // Nodes left in nodes-as-time mode; persists over the moves of a game.
  std::int64_t available_nodes = 0;
};

inline TimeBudget time_budget;

// Fills time_budget for the side `us` at game ply `ply`; in nodes-as-time
// mode it also turns the limits' clock and increment into nodes.
void set_up_time(SearchLimits& limits, Color us, int ply);

// Milliseconds since the budget started, or nodes searched in nodes-as-time mode.
std::int64_t elapsed();

}  // namespace marvolt
