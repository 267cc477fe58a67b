#include "search/timeman.h"

#include <algorithm>
#include <cmath>

#include "search/parameters.h"

namespace marvolt {

namespace {

// Clocks and increments beyond about 35 years (2^40 ms, or nodes) change no
// budget. Bounding them keeps every sum and product below within 64 bits,
// whatever numbers a "go" carried.
constexpr std::int64_t TimeBound = std::int64_t(1) << 40;
std::int64_t bounded(std::int64_t t) { return std::clamp(t, -TimeBound, TimeBound); }

}  // namespace

void TimeManager::set_up(SearchLimits& limits, const SearchOptions& options, Color us, int ply) {
  using namespace params;
  std::int64_t overhead = options.move_overhead;
  std::int64_t slow = options.slow_mover;
  std::int64_t npms = options.nodestime;
  limits.clock_time[us] = bounded(limits.clock_time[us]);
  limits.increment[us] = bounded(limits.increment[us]);

  // Nodes as time: every "millisecond" below is npms nodes.
  if (npms) {
    if (available_nodes == 0) available_nodes = npms * limits.clock_time[us];
    limits.clock_time[us] = bounded(available_nodes);
    limits.increment[us] = bounded(limits.increment[us] * npms);
    limits.nodes_as_time = npms;
  }
  budget_start = limits.start_time;

  int mtg = limits.moves_to_go >= 1 && limits.moves_to_go <= MovesToGoHorizon ? limits.moves_to_go : MovesToGoHorizon;
  std::int64_t clock = limits.clock_time[us];
  // No clock takes time away per move: a negative increment counts as none.
  std::int64_t time_in_sight = clock + std::max<std::int64_t>(0, limits.increment[us]) * (mtg - 1);
  // The overhead of every move to come takes at most half of that: under a
  // short clock it would otherwise take it all and leave no time to search.
  std::int64_t overheads = std::min(overhead * (OverheadExtraMoves + mtg),
                                    std::max<std::int64_t>(0, time_in_sight / OverheadMaxShareDivisor));
  std::int64_t time_left = std::max<std::int64_t>(1, time_in_sight - overheads);
  // A "Slow Mover" below 100 can scale a tiny time_left down to 0, and the
  // clock divided by it below would turn a negative clock (overstepped, or
  // an overdrawn node budget) into -inf and the budget into NaN.
  time_left = std::max<std::int64_t>(1, slow * time_left / SlowMoverUnit);

  double opt_scale, max_scale;
  if (limits.moves_to_go == 0) {
    opt_scale = std::min(OptimumBase + std::sqrt(ply + OptimumPlyOffset) * OptimumPlyScale,
                         OptimumClockShare * double(clock) / double(time_left));
    max_scale = std::min(MaximumScaleCap, MaximumScaleBase + ply / MaximumScalePlyDivisor);
  } else {
    opt_scale = std::min((MovesToGoOptimumBase + ply / MovesToGoOptimumPlyDivisor) / mtg,
                         MovesToGoClockShare * double(clock) / double(time_left));
    max_scale = std::min(MovesToGoMaximumCap, MovesToGoMaximumBase + MovesToGoMaximumPerMove * mtg);
  }
  optimum_time = std::int64_t(opt_scale * double(time_left));
  maximum_time =
      std::int64_t(std::min(MaximumClockShare * double(clock) - double(overhead), max_scale * double(optimum_time)));
  // A clock that has run out (or an overdrawn node budget) gives no time,
  // not less than none.
  optimum_time = std::max<std::int64_t>(0, optimum_time);
  maximum_time = std::max<std::int64_t>(0, maximum_time);
  if (options.ponder) optimum_time += optimum_time / PonderBonusDivisor;
}

}  // namespace marvolt
