// Engines as objects: several in one process search at once without
// touching each other, and an engine's clock never runs back.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "search_support.h"

namespace marvolt {
namespace {

using test::lines_of;
using test::TestEngine;
using test::timeless_lines;

struct SearchCase {
  const char* fen;
  bool chess960;
  int multi_pv;
  int depth;
};

std::string search_alone(const SearchCase& s, TestEngine& engine) {
  engine->options.multi_pv = s.multi_pv;
  SearchLimits limits;
  limits.depth_limit = s.depth;
  return engine.run_search(s.fen, limits, false, {}, s.chess960);
}

// Two engines on two threads at the same time, one Chess960 position with
// MultiPV 3 and one standard position with MultiPV 2: each prints what it
// prints alone. Shared state (a table, a stop flag, marks, options) would
// change a count or a line.
TEST(TwoEngines, SearchAtOnceAsEachAlone) {
  const SearchCase cases[2] = {
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", true, 3, 12},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false, 2, 11},
  };
  std::vector<std::string> alone[2];
  for (int i = 0; i < 2; ++i) {
    TestEngine engine;
    alone[i] = timeless_lines(search_alone(cases[i], engine));
    ASSERT_GT(alone[i].size(), 10u);
    EXPECT_EQ(alone[i].back().rfind("bestmove ", 0), 0u);
  }
  EXPECT_NE(alone[0][0].find(" multipv 1 "), std::string::npos);

  for (int round = 0; round < 2; ++round) {
    TestEngine engines[2];
    std::string together[2];
    std::thread first([&] { together[0] = search_alone(cases[0], engines[0]); });
    std::thread second([&] { together[1] = search_alone(cases[1], engines[1]); });
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(timeless_lines(together[i]), alone[i]) << "engine " << i << "\n" << together[i];
  }
}

// A clock given to the engine that steps back (a wall clock set back) reads
// as the latest time seen: elapsed time is never negative, and no report
// divides by a time of zero.
TEST(EngineClock, NeverRunsBack) {
  std::atomic<std::int64_t> reading{1000};
  EngineServices services;
  services.clock = [&reading] { return reading.load(); };
  TestEngine engine(1, services);
  EXPECT_EQ(engine->now(), 1000);
  reading = 400;
  EXPECT_EQ(engine->now(), 1000);
  reading = 1500;
  EXPECT_EQ(engine->now(), 1500);

  TimeManager time;
  time.budget_start = 1500;
  EXPECT_EQ(time.elapsed_since_start(1200), 0);
  EXPECT_EQ(time.elapsed_since_start(1700), 200);

  // A search whose clock falls 1 ms at every reading, from its start on.
  services.clock = [&reading] { return reading.fetch_sub(1); };
  reading = 100000;
  TestEngine falling(1, services);
  SearchLimits limits;
  limits.depth_limit = 8;
  const std::string out = falling.run_search(Position::StartFen, limits);
  EXPECT_EQ(falling->elapsed(), 0);
  int reports = 0;
  static const std::regex time_field(" time (-?[0-9]+)");
  for (const std::string& line : lines_of(out)) {
    std::smatch m;
    if (!std::regex_search(line, m, time_field)) continue;
    ++reports;
    EXPECT_EQ(m[1], "1") << line;  // elapsed 0, reported as at least 1
  }
  EXPECT_EQ(reports, 8) << out;
  EXPECT_EQ(test::count_prefix(out, "bestmove "), 1) << out;
}

}  // namespace
}  // namespace marvolt
