#include "search/timeman.h"

#include <algorithm>
#include <cmath>

#include "search/options.h"
#include "search/thread.h"

namespace marvolt {

namespace {

// Clocks and increments beyond about 35 years (2^40 ms, or nodes) change no
// budget. Bounding them keeps every sum and product below within 64 bits,
// whatever numbers a "go" carried.
constexpr std::int64_t TimeBound = std::int64_t(1) << 40;
std::int64_t bounded(std::int64_t t) { return std::clamp(t, -TimeBound, TimeBound); }

}  // namespace

void set_up_time(SearchLimits& limits, Color us, int ply) {
  std::int64_t overhead = search_options.move_overhead;
  std::int64_t slow = search_options.slow_mover;
  std::int64_t npms = search_options.nodestime;
  limits.clock_time[us] = bounded(limits.clock_time[us]);
  limits.increment[us] = bounded(limits.increment[us]);

  // Nodes as time: every "millisecond" below is npms nodes.
  if (npms) {
    if (time_budget.available_nodes == 0) time_budget.available_nodes = npms * limits.clock_time[us];
    limits.clock_time[us] = bounded(time_budget.available_nodes);
    limits.increment[us] = bounded(limits.increment[us] * npms);
    limits.nodes_as_time = npms;
  }
  time_budget.budget_start = limits.start_time;

  int mtg = limits.moves_to_go >= 1 && limits.moves_to_go <= 50 ? limits.moves_to_go : 50;
  std::int64_t clock = limits.clock_time[us];
  // No clock takes time away per move: a negative increment counts as none.
  std::int64_t time_in_sight = clock + std::max<std::int64_t>(0, limits.increment[us]) * (mtg - 1);
  // The overhead of every move to come takes at most half of that: under a
  // short clock it would otherwise take it all and leave no time to search.
  std::int64_t overheads = std::min(overhead * (2 + mtg), std::max<std::int64_t>(0, time_in_sight / 2));
  std::int64_t time_left = std::max<std::int64_t>(1, time_in_sight - overheads);
  // A "Slow Mover" below 100 can scale a tiny time_left down to 0, and the
  // clock divided by it below would turn a negative clock (overstepped, or
  // an overdrawn node budget) into -inf and the budget into NaN.
  time_left = std::max<std::int64_t>(1, slow * time_left / 100);

  double opt_scale, max_scale;
  if (limits.moves_to_go == 0) {
    opt_scale = std::min(0.0084 + std::sqrt(ply + 3.0) * 0.0042, 0.2 * double(clock) / double(time_left));
    max_scale = std::min(7.0, 4.0 + ply / 12.0);
  } else {
    opt_scale = std::min((0.8 + ply / 128.0) / mtg, 0.8 * double(clock) / double(time_left));
    max_scale = std::min(6.3, 1.5 + 0.11 * mtg);
  }
  time_budget.optimum_time = std::int64_t(opt_scale * double(time_left));
  time_budget.maximum_time =
      std::int64_t(std::min(0.8 * double(clock) - double(overhead), max_scale * double(time_budget.optimum_time)));
  // A clock that has run out (or an overdrawn node budget) gives no time,
  // not less than none.
  time_budget.optimum_time = std::max<std::int64_t>(0, time_budget.optimum_time);
  time_budget.maximum_time = std::max<std::int64_t>(0, time_budget.maximum_time);
  if (search_options.ponder) time_budget.optimum_time += time_budget.optimum_time / 4;
}

std::int64_t elapsed() {
  if (search_limits.nodes_as_time) return std::int64_t(thread_pool.nodes_searched());
  return now_ms() - time_budget.budget_start;
}

}  // namespace marvolt
