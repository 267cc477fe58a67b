// The engine as start-up assembles it: option handlers that replace what a
// running search reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "capture.h"
#include "eval/network/parameters.h"
#include "frontend/options.h"
#include "frontend/uci.h"
#include "support.h"
#include "tablebases/probe.h"

namespace marvolt {
namespace {

// An engine as start-up assembles it, with its threads: the search's lines
// are kept, the option handlers' lines go to standard output.
class StartedEngine {
 public:
  StartedEngine()
      : uci([this](const std::string& text) {
          std::lock_guard<std::mutex> lock(mutex_);
          search_text_ += text + "\n";
        }) {
    uci.start_up(nullptr);
  }
  ~StartedEngine() {
    uci.execute_command("stop");
    uci.engine.pool.wait_for_search_finished();
  }

  std::string search_text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return search_text_;
  }
  std::size_t count(const std::string& prefix) {
    std::istringstream is(search_text());
    std::size_t n = 0;
    for (std::string line; std::getline(is, line);) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Waits for that many lines of the prefix; the deadline only detects a hang.
  bool wait_for(const std::string& prefix, std::size_t n) {
    for (int i = 0; i < 2000 && count(prefix) < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return count(prefix) >= n;
  }

  UciEngine uci;

 private:
  std::mutex mutex_;
  std::string search_text_;
};

// Options set during "go infinite" once printed a bestmove at once (those
// with an action ended the search) while the others waited. None disturbs
// the search: no bestmove before "stop", one after it, and the option's
// action runs once the search has ended, before the next command, in the
// order the options were set.
TEST(StartUp, OptionsSetDuringAnInfiniteSearchTakeEffectWhenItHasEnded) {
  struct Case {
    std::vector<std::string> settings;
    // Whether the effect shows; false while the search runs, true after.
    std::function<bool(StartedEngine&, const std::string& output)> effect;
    // Shown in the next search's lines instead.
    const char* next_search_line;
  };
  const std::size_t clusters = [] {
    test::CapturedOutput out;
    StartedEngine e;
    return std::size_t(e.uci.engine.table.cluster_count());
  }();
  auto has = [](const std::string& text) {
    return [text](StartedEngine&, const std::string& output) { return output.find(text) != std::string::npos; };
  };
  const Case cases[] = {
      {{"setoption name Hash value 32"},
       [&](StartedEngine& e, const std::string&) { return e.uci.engine.table.cluster_count() == 2 * clusters; },
       nullptr},
      {{"setoption name Hash value 64", "setoption name Hash value 4"},
       [&](StartedEngine& e, const std::string&) { return e.uci.engine.table.cluster_count() == clusters / 4; },
       nullptr},
      {{"setoption name Threads value 3"},
       [](StartedEngine& e, const std::string&) { return e.uci.engine.pool.size() == 3; },
       nullptr},
      {{"setoption name Clear Hash"},
       [](StartedEngine& e, const std::string&) { return e.uci.engine.table.fill_permille() == 0; },
       nullptr},
      {{"setoption name SyzygyPath value /nonexistent"}, has("info string Found 0 tablebases"), nullptr},
      {{"setoption name EvalFile value /nonexistent/missing.nnue"},
       has("info string Cannot read the network file"),
       nullptr},
      {{"setoption name Use NNUE value false"}, nullptr, "info string classical evaluation enabled"},
      {{"setoption name MultiPV value 2"}, nullptr, "info depth 1 seldepth 1 multipv 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.back());
    test::CapturedOutput out;
    StartedEngine e;
    e.uci.execute_command("go infinite");
    ASSERT_TRUE(e.wait_for("info depth 1 ", 1)) << e.search_text();
    // Long enough for the table to fill a little.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const std::string& setting : c.settings) e.uci.execute_command(setting);
    e.uci.execute_command("isready");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(e.count("bestmove "), 0u) << e.search_text();
    EXPECT_TRUE(e.uci.engine.search_running());

    e.uci.execute_command("stop");
    ASSERT_TRUE(e.wait_for("bestmove ", 1)) << e.search_text();
    e.uci.engine.pool.wait_for_search_finished();
    if (c.effect) {
      EXPECT_FALSE(c.effect(e, out.text())) << out.text();
      e.uci.execute_command("isready");
      EXPECT_TRUE(c.effect(e, out.text())) << out.text();
    } else {
      e.uci.execute_command("go depth 1");
      ASSERT_TRUE(e.wait_for("bestmove ", 2)) << e.search_text();
      EXPECT_NE(e.search_text().find(c.next_search_line), std::string::npos) << e.search_text();
    }
    EXPECT_EQ(e.count("bestmove "), c.effect ? 1u : 2u) << e.search_text();
  }
  // The network is the process's: the last case's engine has loaded the
  // default again.
}

// The root ranking that start-up connects to the search: in a position of
// the tables the lines are searched and reported in the tables' order, so
// the move played is one the tables rank best, with the tables' score.
TEST(StartUp, TablebasesRankTheRootLines) {
  const std::string syzygy = test::shared_dir() + "/syzygy";
  if (!std::filesystem::exists(syzygy + "/KRvKN.rtbz")) GTEST_SKIP() << "no Syzygy files in " << syzygy;
  const std::string fen = "8/8/8/3R4/8/2K2n2/k7/8 w - - 0 60";
  test::CapturedOutput out;
  UciEngine uci;
  uci.start_up(nullptr);
  uci.execute_command("setoption name SyzygyPath value " + syzygy);
  uci.execute_command("setoption name MultiPV value 500");
  uci.execute_command("position fen " + fen);
  uci.execute_command("go depth 1");
  uci.engine.pool.wait_for_search_finished();

  Position pos;
  PositionState st;
  pos.set_from_fen(fen, false, &st, nullptr);
  std::vector<TbRootMove> moves;
  for (const ScoredMove& sm : LegalMoveList(pos)) moves.push_back({sm.move});
  ASSERT_TRUE(tb_rank_root_moves(uci.tablebases, pos, moves, TbProbeOptions{}).root_in_table);
  std::vector<std::string> best;
  for (const TbRootMove& m : moves)
    if (m.rank == moves.front().rank) best.push_back(move_text(m.move, false));

  const std::vector<std::string> lines = out.lines();
  const auto bestmove =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("bestmove ", 0) == 0; });
  ASSERT_NE(bestmove, lines.end()) << out.text();
  const std::string move = bestmove->substr(9, bestmove->find(' ', 9) - 9);
  EXPECT_NE(std::find(best.begin(), best.end(), move), best.end()) << out.text();
  EXPECT_NE(out.text().find(" score " + value_text(moves.front().score) + " "), std::string::npos) << out.text();
  // Every line, best rank first.
  std::vector<int> reported_ranks;
  for (const std::string& line : lines) {
    if (line.rfind("info depth 1 ", 0) != 0 || line.find(" multipv ") == std::string::npos) continue;
    const std::string first = line.substr(line.find(" pv ") + 4, 4);
    for (const TbRootMove& m : moves)
      if (move_text(m.move, false) == first) reported_ranks.push_back(m.rank);
  }
  EXPECT_EQ(reported_ranks.size(), moves.size()) << out.text();
  EXPECT_TRUE(std::is_sorted(reported_ranks.rbegin(), reported_ranks.rend())) << out.text();
  // The tables stay with this test.
  uci.execute_command("setoption name SyzygyPath value <empty>");
}

}  // namespace
}  // namespace marvolt
