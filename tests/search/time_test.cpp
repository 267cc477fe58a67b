#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "search/options.h"
#include "search/timeman.h"

namespace marvolt {
namespace {

class TimeTest : public ::testing::Test {
 protected:
  SearchOptions options;
  TimeManager time;
};

TEST_F(TimeTest, SuddenDeathBudget) {
  SearchLimits limits;
  limits.clock_time[White] = 10000;
  limits.start_time = 1234;
  time.set_up(limits, options, White, 0);
  EXPECT_EQ(time.optimum_time, 148);
  EXPECT_EQ(time.maximum_time, 592);
  EXPECT_EQ(time.budget_start, 1234);

  // Ponder adds a quarter to the optimum only.
  options.ponder = true;
  time.set_up(limits, options, White, 0);
  EXPECT_EQ(time.optimum_time, 185);
  EXPECT_EQ(time.maximum_time, 592);
}

TEST_F(TimeTest, MovesToGoBudget) {
  SearchLimits limits;
  limits.clock_time[Black] = 1000;
  limits.moves_to_go = 1;
  time.set_up(limits, options, Black, 0);
  // time_left = 1000 - 10 * 3 = 970; opt_scale = min(0.8, 0.8 * 1000 / 970).
  EXPECT_EQ(time.optimum_time, 776);
  EXPECT_EQ(time.maximum_time, 790);  // 0.8 * 1000 - 10 caps 1.61 * 776
}

TEST_F(TimeTest, TinyClockStaysPositive) {
  SearchLimits limits;
  limits.clock_time[White] = 5;
  time.set_up(limits, options, White, 40);
  EXPECT_GE(time.optimum_time, 0);
  EXPECT_LT(time.maximum_time, 10);  // the limit check stops at once
}

// Under about a second the overhead of the moves to come (10 ms for each of
// 50) can take the whole clock: both budgets would be 0, or below the 10 ms
// the limit check keeps in hand, and the search would stop at its first
// node. Every clock form has to leave a share of the clock to search with,
// and no more than a player would spend on one move.
TEST_F(TimeTest, ShortClocksLeaveAShareOfTheClock) {
  struct Case {
    std::int64_t clock, increment;
    int moves_to_go, ply;
    double most;  // the largest share of the clock the optimum may take
  } cases[] = {
      {300, 0, 0, 0, 0.2},    {520, 0, 0, 0, 0.2},       {600, 0, 0, 0, 0.2},   {700, 0, 0, 0, 0.2},
      {1000, 0, 0, 0, 0.2},   {2000, 0, 0, 0, 0.2},      {700, 0, 0, 90, 0.2},  {300, 10, 0, 0, 0.2},
      {700, 100, 0, 20, 0.2}, {100, 1000, 0, 0, 0.2},    {400, 0, 40, 0, 0.05}, {300, 0, 5, 0, 0.3},
      {100, 0, 1, 0, 0.8},    {20, 0, 1, 0, 0.8},        {5, 0, 0, 0, 0.2},     {1, 0, 0, 0, 0.2},
      {1000, -50, 0, 0, 0.2}, {600, -1000, 40, 0, 0.05},
  };
  for (const Case& c : cases) {
    SearchLimits limits;
    limits.clock_time[White] = c.clock;
    limits.increment[White] = c.increment;
    limits.moves_to_go = c.moves_to_go;
    time.set_up(limits, options, White, c.ply);
    const double clock = double(c.clock);
    SCOPED_TRACE(testing::Message() << c.clock << " + " << c.increment << ", moves to go " << c.moves_to_go << ", ply "
                                    << c.ply << ": optimum " << time.optimum_time << ", maximum " << time.maximum_time);
    EXPECT_GE(double(time.optimum_time), clock / 128 - 1);
    EXPECT_GE(double(time.maximum_time), clock / 40 - 1);
    EXPECT_LE(double(time.optimum_time), c.most * clock);
    EXPECT_LT(time.maximum_time, std::max<std::int64_t>(1, c.clock - options.move_overhead));
  }

  // No time left, or less than none: nothing to spend, whatever the increment.
  for (std::int64_t clock : {0, -1, -100}) {
    for (int moves_to_go : {0, 1, 40}) {
      SearchLimits limits;
      limits.clock_time[White] = clock;
      limits.increment[White] = 100;
      limits.moves_to_go = moves_to_go;
      time.set_up(limits, options, White, 0);
      EXPECT_EQ(time.optimum_time, 0) << clock << " " << moves_to_go;
      EXPECT_EQ(time.maximum_time, 0) << clock << " " << moves_to_go;
    }
  }
}

// A negative clock (overstepped, or an overdrawn node budget) with a
// "Slow Mover" below 100 once divided by a time_left of 0: NaN budgets.
TEST_F(TimeTest, NegativeClockWithSlowMoverGivesFiniteBudget) {
  struct Case {
    std::int64_t clock, nodestime, available_nodes, optimum, maximum;
  } cases[] = {
      {-50, 0, 0, 0, 0},       // no time is left to spend
      {100, 20, -3000, 0, 0},  // the clock is the node budget left
  };
  for (const Case& c : cases) {
    options.slow_mover = 10;
    options.nodestime = c.nodestime;
    time.available_nodes = c.available_nodes;
    SearchLimits limits;
    limits.clock_time[White] = c.clock;
    time.set_up(limits, options, White, 0);
    EXPECT_EQ(time.optimum_time, c.optimum) << c.clock << " " << c.nodestime;
    EXPECT_EQ(time.maximum_time, c.maximum) << c.clock << " " << c.nodestime;
  }
}

// Found by probing the limits the command fuzzer can send with "go ponder"
// or "go infinite": the extremes of the 64-bit fields overflowed the sums
// and products of the budget (undefined behaviour, caught by UBSan).
TEST_F(TimeTest, ExtremeClocksGiveBoundedBudgets) {
  constexpr std::int64_t Max = INT64_MAX, Min = INT64_MIN;
  struct Case {
    std::int64_t clock, increment;
    int moves_to_go, nodestime;
    bool stops_at_once;
  } cases[] = {
      {Max, Max, 0, 0, false},     {Max, Max, 0, 10000, false}, {Min, 0, 1, 0, true},
      {1000, Min, 0, 0, false},  // a negative increment counts as none: the clock is still there
      {Min, Min, 40, 10000, true},
  };
  for (const Case& c : cases) {
    options.nodestime = c.nodestime;
    time.available_nodes = 0;
    SearchLimits limits;
    limits.clock_time[White] = c.clock;
    limits.increment[White] = c.increment;
    limits.moves_to_go = c.moves_to_go;
    time.set_up(limits, options, White, 0);
    // At most the largest scale (7) times the bound of 2^40 on clocks.
    const std::int64_t bound = std::int64_t(7) << 40;
    EXPECT_LE(std::abs(time.optimum_time), bound) << c.clock << " " << c.increment;
    EXPECT_LE(std::abs(time.maximum_time), bound) << c.clock << " " << c.increment;
    EXPECT_EQ(time.maximum_time - 10 < 0, c.stops_at_once) << c.clock << " " << c.increment;
  }
}

TEST_F(TimeTest, NodesAsTime) {
  options.nodestime = 600;
  SearchLimits limits;
  limits.clock_time[White] = 60000;
  limits.increment[White] = 100;
  time.set_up(limits, options, White, 0);
  EXPECT_EQ(time.available_nodes, 36000000);
  EXPECT_EQ(limits.clock_time[White], 36000000);
  EXPECT_EQ(limits.increment[White], 60000);
  EXPECT_EQ(limits.nodes_as_time, 600);

  // Later moves of the game use what is left, not the clock.
  time.available_nodes = 1000000;
  SearchLimits next;
  next.clock_time[White] = 59000;
  time.set_up(next, options, White, 2);
  EXPECT_EQ(next.clock_time[White], 1000000);
}

}  // namespace
}  // namespace marvolt
