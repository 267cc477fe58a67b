// Time management: the budget of one search from the clock, increment,
// moves to go and options, and the node budget of nodes-as-time mode. The
// engine reads the clock; the time manager only does the arithmetic.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "search/limits.h"
#include "search/options.h"

namespace marvolt {

class TimeManager {
 public:
  // Sets the budget for the side `us` at game ply `ply`; in nodes-as-time
  // mode it also turns the limits' clock and increment into nodes.
  void set_up(SearchLimits& limits, const SearchOptions& options, Color us, int ply);
  // Milliseconds from the budget's start to `now`, never negative.
  std::int64_t elapsed_since_start(std::int64_t now) const { return now > budget_start ? now - budget_start : 0; }

  std::int64_t budget_start = 0;
  std::int64_t optimum_time = 0;
  std::int64_t maximum_time = 0;
  // Nodes left in nodes-as-time mode; persists over the moves of a game.
  std::int64_t available_nodes = 0;
};

}  // namespace marvolt
