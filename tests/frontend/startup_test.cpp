// The engine as start-up assembles it: option handlers that replace what a
// running search reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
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

// "Use NNUE", EvalFile and SyzygyPath change what a running search reads:
// each change lets the search finish before it takes effect, so that the
// search never sees the network or the tablebase files change under it.
// ThreadSanitizer checks the ordering of these writes
// (tests/sessions/threads.uci).
TEST(StartUp, NetworkAndTablebaseChangesWaitForTheSearch) {
  test::CapturedOutput out;
  UciEngine uci;
  uci.start_up(nullptr);
  for (const std::string& change :
       {std::string("setoption name Use NNUE value false"), std::string("setoption name Use NNUE value true"),
        "setoption name EvalFile value " + std::string(DefaultNetworkName),
        std::string("setoption name SyzygyPath value /nonexistent")}) {
    uci.execute_command("go nodes 100000");
    uci.execute_command(change);
    EXPECT_FALSE(uci.engine.search_running()) << change;
  }
  uci.execute_command("stop");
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
