#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "search/search.h"
#include "search_support.h"

namespace marvolt {
namespace {

using test::count_prefix;
using test::lines_of;

// Each test has an engine of its own, with one thread.
class SearchTest : public ::testing::Test {
 protected:
  std::string run_search(const std::string& fen, const SearchLimits& limits, bool ponder = false,
                         const std::function<void()>& during = {}) {
    return engine.run_search(fen, limits, ponder, during);
  }
  test::TestEngine engine;
};

// Later iterations replace earlier ones, so the last scored line holds the final result. Returns
// an empty string when no line carries a score.
std::string last_info(const std::string& out) {
  std::string last;
  for (const std::string& line : lines_of(out))
    if (line.rfind("info depth", 0) == 0 && line.find(" score ") != std::string::npos) last = line;
  return last;
}

// Returns the first answer, or an empty string if there is none; tests that need exactly one count
// the lines as well.
std::string best_move_line(const std::string& out) {
  for (const std::string& line : lines_of(out))
    if (line.rfind("bestmove", 0) == 0) return line;
  return "";
}

struct ReductionCase {
  std::size_t threads;
  bool improving;
  Depth depth;
  int move_count;
  int plies;
};

// Fixed values of the reduction: it grows with depth, move number and
// thread count, is one ply more for a node that is not improving once the
// product passes the threshold, and stays at the table's last entry beyond
// it.
TEST(ReductionTest, FixedValues) {
  const ReductionCase cases[] = {
      {1, true, 1, 30, 0},   {1, false, 2, 2, 0},      {1, true, 3, 3, 1},       {1, false, 3, 3, 1},
      {1, true, 5, 3, 1},    {1, false, 5, 3, 2},      {1, true, 10, 20, 3},     {1, false, 10, 20, 4},
      {1, true, 20, 60, 6},  {1, false, 255, 255, 16}, {1, true, 400, 1000, 15}, {4, true, 10, 20, 4},
      {4, false, 10, 20, 5}, {4, true, 20, 60, 7},     {4, false, 255, 255, 19},
  };
  ReductionTable table;
  for (const ReductionCase& c : cases) {
    table.init(c.threads);
    EXPECT_EQ(table.late_move_reduction(c.improving, c.depth, c.move_count), c.plies)
        << c.threads << " threads, improving " << c.improving << ", depth " << c.depth << ", move " << c.move_count;
  }
}

TEST(WinRateTest, EvenAndMirroredScores) {
  EXPECT_EQ(win_rate(0, 0), 106);
  // The win rates of v and of -v are the win and the loss shares of one
  // position: for v > 0 the win share is the larger, and the two leave a
  // draw share.
  for (int ply : {0, 60, 200})
    for (Value v : {20, 100, 300}) {
      EXPECT_LT(win_rate(-v, ply), win_rate(v, ply)) << v << " at ply " << ply;
      EXPECT_LT(win_rate(v, ply) + win_rate(-v, ply), 1000) << v << " at ply " << ply;
    }
  EXPECT_GT(win_rate(400, 40), 500);
  EXPECT_EQ(win_rate(MateValue - 1, 0), 1000);
  EXPECT_LE(win_rate(MateValue - 1, 0) + win_rate(-(MateValue - 1), 0), 1000);
}

struct MateCase {
  const char* fen;
  // Used both as the mate limit and as the distance the search must report.
  int moves;
  const char* first_move;  // empty when several mates exist
};

TEST_F(SearchTest, FindsKnownMatesWithTheMateLimit) {
  const MateCase cases[] = {
      {"kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2, "a1a6"},
      {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2, "d5f6"},
      {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 3, "f8c5"},
      {"8/8/1k6/8/8/8/8/K5RR w - - 0 1", 4, ""},
      {"8/8/2k5/8/8/8/8/K5RR w - - 0 1", 5, ""},
      {"8/8/8/3k4/8/8/8/R3K2R w KQ - 0 1", 5, ""},
  };
  for (const MateCase& c : cases) {
    SearchLimits limits;
    limits.mate_in = c.moves;
    std::string out = run_search(c.fen, limits);
    EXPECT_NE(last_info(out).find("score mate " + std::to_string(c.moves) + " "), std::string::npos) << c.fen << "\n"
                                                                                                     << out;
    EXPECT_EQ(count_prefix(out, "bestmove"), 1);
    if (*c.first_move) {
      EXPECT_EQ(best_move_line(out).substr(0, 13), std::string("bestmove ") + c.first_move);
    }
  }
}

TEST_F(SearchTest, NoLegalMoveAnswersAtOnce) {
  EXPECT_EQ(run_search("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", SearchLimits{}), "info depth 0 score cp 0\nbestmove (none)\n");
  EXPECT_EQ(run_search("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", SearchLimits{}),
            "info depth 0 score mate 0\nbestmove (none)\n");
  // "searchmoves" naming no legal move.
  SearchLimits restricted;
  restricted.search_moves = {make_move(SqA2, SqA5)};
  EXPECT_EQ(run_search(Position::StartFen, restricted), "info depth 0 score cp 0\nbestmove (none)\n");
}

TEST_F(SearchTest, StopEndsAnInfiniteSearchWithOneBestMove) {
  SearchLimits limits;
  limits.infinite = 1;
  bool was_searching = false;
  std::string out = run_search(Position::StartFen, limits, false, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    was_searching = engine.main_thread_searching();
    engine->stop_thinking();
  });
  EXPECT_TRUE(was_searching);
  EXPECT_EQ(count_prefix(out, "bestmove"), 1);
  EXPECT_NE(best_move_line(out), "bestmove (none)");
}

TEST_F(SearchTest, PonderWaitsForPonderhitThenPlaysOnTheClock) {
  // Depth 2 is done long before the ponderhit, yet no answer comes until then.
  SearchLimits limits;
  limits.depth_limit = 2;
  bool waited = false;
  std::string out = run_search(Position::StartFen, limits, true, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waited = engine.main_thread_searching();
    engine->ponder_hit();
  });
  EXPECT_TRUE(waited);
  EXPECT_EQ(count_prefix(out, "bestmove"), 1);

  // A timed ponder search keeps going after the ponderhit and stops on its own.
  SearchLimits timed;
  timed.clock_time[White] = timed.clock_time[Black] = 300;
  out = run_search(Position::StartFen, timed, true, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waited = engine.main_thread_searching();
    engine->ponder_hit();
  });
  EXPECT_TRUE(waited);
  EXPECT_EQ(count_prefix(out, "bestmove"), 1);
}

// With the queen en prise, a move that nobody searched (a2a3) loses it.
// A short clock that stopped the search at its first node, before any root
// move was looked at, would report that as depth 1: every stop but the
// user's own has to let the first iteration finish.
TEST_F(SearchTest, ShortClocksStillSearchTheFirstIteration) {
  struct Case {
    std::int64_t clock;
    int moves_to_go;
    std::int64_t move_time, node_limit;
  } cases[] = {{300, 0, 0, 0}, {520, 0, 0, 0}, {600, 0, 0, 0}, {700, 0, 0, 0}, {400, 40, 0, 0},
               {0, 0, 0, 0},   {-20, 0, 0, 0}, {0, 0, 1, 0},   {0, 0, 0, 1}};
  for (const Case& c : cases) {
    SearchLimits limits;
    limits.clock_time[White] = limits.clock_time[Black] = c.clock;
    limits.clock_given = c.move_time == 0 && c.node_limit == 0;  // "wtime 0" is a clock too
    limits.moves_to_go = c.moves_to_go;
    limits.move_time = c.move_time;
    limits.node_limit = c.node_limit;
    std::string out = run_search("4k3/8/8/3q4/4P3/8/P7/4K3 w - - 0 1", limits);
    SCOPED_TRACE(testing::Message() << "clock " << c.clock << ", moves to go " << c.moves_to_go << ", movetime "
                                    << c.move_time << ", nodes " << c.node_limit << "\n"
                                    << out);
    EXPECT_EQ(best_move_line(out).substr(0, 13), "bestmove e4d5");
    std::string info = last_info(out);
    std::istringstream depth(info.substr(std::string("info depth ").size()));
    int d = 0;
    depth >> d;
    EXPECT_GE(d, 1);
    // Depth 1 alone looks at every root move and its captures.
    EXPECT_GT(engine->pool.nodes_searched(), 10u);
  }
}

// A "stop" (or "quit") that comes before the first iteration is complete
// still lets it finish: the answer is the searched e4d5, never the first
// legal move (a2a3), whatever the search was asked for.
TEST_F(SearchTest, StopDuringTheFirstIterationLetsItFinish) {
  struct Case {
    const char* name;
    int infinite, depth;
    bool ponder;
  } cases[] = {{"infinite", 1, 0, false}, {"depth 20", 0, 20, false}, {"ponder", 0, 0, true}};
  for (const Case& c : cases) {
    for (bool quit : {false, true}) {
      SearchLimits limits;
      limits.infinite = c.infinite;
      limits.depth_limit = c.depth;
      std::string out = run_search("4k3/8/8/3q4/4P3/8/P7/4K3 w - - 0 1", limits, c.ponder, [&] {
        if (quit) engine->quit_thinking();
        else engine->stop_thinking();
      });
      SCOPED_TRACE(std::string(c.name) + (quit ? ", quit" : ", stop") + "\n" + out);
      EXPECT_EQ(count_prefix(out, "bestmove"), 1);
      EXPECT_EQ(best_move_line(out).substr(0, 13), "bestmove e4d5");
      EXPECT_EQ(count_prefix(out, "info depth 1 "), 1);
    }
  }
}

TEST_F(SearchTest, FixedDepthNodeCountIsReproducible) {
  const char* fens[] = {Position::StartFen, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
                        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11"};
  auto run_all = [&] {
    engine->new_game();
    std::vector<std::uint64_t> nodes;
    std::vector<std::string> moves;
    for (const char* fen : fens) {
      SearchLimits limits;
      limits.depth_limit = 9;
      std::string out = run_search(fen, limits);
      nodes.push_back(engine->pool.nodes_searched());
      moves.push_back(best_move_line(out));
    }
    return std::make_pair(nodes, moves);
  };
  auto first = run_all();
  auto second = run_all();
  EXPECT_EQ(first, second);
  EXPECT_GT(first.first[0], 1000u);
}

TEST_F(SearchTest, DepthLimitPrintsEveryIteration) {
  SearchLimits limits;
  limits.depth_limit = 5;
  std::string out = run_search(Position::StartFen, limits);
  for (int d = 1; d <= 5; ++d) EXPECT_EQ(count_prefix(out, "info depth " + std::to_string(d) + " seldepth"), 1) << out;
  EXPECT_EQ(count_prefix(out, "info depth 6 "), 0);
  EXPECT_NE(out.find(" multipv 1 score cp "), std::string::npos);
}

// Every printed principal variation, bound lines included, is a legal line
// from the root: a node must not pass on a sibling's continuation.
TEST_F(SearchTest, PrintedPrincipalVariationsAreLegalLines) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
      "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
      "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
  };
  engine->options.multi_pv = 2;
  int checked = 0;
  for (const char* fen : fens) {
    SearchLimits limits;
    limits.depth_limit = 12;
    for (const std::string& line : lines_of(run_search(fen, limits))) {
      std::size_t at = line.find(" pv ");
      if (line.rfind("info depth", 0) != 0 || at == std::string::npos) continue;
      std::deque<PositionState> states(1);
      Position pos;
      pos.set_from_fen(fen, false, &states.back(), nullptr);
      std::istringstream moves(line.substr(at + 4));
      for (std::string text; moves >> text;) {
        Move m = move_from_text(pos, text);
        ASSERT_NE(m, NoMove) << fen << "\n" << line;
        pos.play_move(m, states.emplace_back());
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

TEST_F(SearchTest, MultiPvPrintsOneLinePerRootMoveAtMost) {
  engine->options.multi_pv = 3;
  SearchLimits limits;
  limits.depth_limit = 4;
  limits.search_moves = {make_move(SqE2, SqE4), make_move(SqD2, SqD4)};
  std::string out = run_search(Position::StartFen, limits);
  for (int d = 1; d <= 4; ++d) {
    std::string prefix = "info depth " + std::to_string(d) + " seldepth";
    EXPECT_EQ(count_prefix(out, prefix), 2) << out;
  }
  EXPECT_NE(out.find(" multipv 2 "), std::string::npos);
  EXPECT_EQ(out.find(" multipv 3 "), std::string::npos);
}

TEST_F(SearchTest, SearchMovesRestrictTheRoot) {
  SearchLimits limits;
  limits.depth_limit = 6;
  limits.search_moves = {make_move(SqA2, SqA3), make_move(SqH2, SqH3)};
  std::string out = run_search(Position::StartFen, limits);
  std::string best = best_move_line(out);
  // Compared by prefix because a ponder move may follow.
  EXPECT_TRUE(best.rfind("bestmove a2a3", 0) == 0 || best.rfind("bestmove h2h3", 0) == 0) << best;
}

TEST_F(SearchTest, ShowWdlAddsTheEstimate) {
  engine->options.show_wdl = true;
  SearchLimits limits;
  limits.depth_limit = 3;
  std::string info = last_info(run_search(Position::StartFen, limits));
  std::size_t at = info.find(" wdl ");
  ASSERT_NE(at, std::string::npos) << info;
  std::istringstream is(info.substr(at + 5));
  int w, d, l;
  is >> w >> d >> l;
  EXPECT_EQ(w + d + l, 1000);
}

TEST_F(SearchTest, AnalysisContemptFollowsTheChosenSide) {
  // Black to move; below depth 4 there is no dynamic part. The thread's
  // contempt is from White's point of view: 24 cp of contempt is 49 internal units.
  const char* fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  struct Case {
    const char* mode;
    bool analysis;
    int mg;
  } cases[] = {{"Both", false, -49}, {"White", false, -49}, {"Both", true, -49},
               {"white", true, 49},  {"Black", true, -49},  {"off", true, 0}};
  for (const Case& c : cases) {
    engine->options.analysis_contempt = c.mode;
    engine->options.analyse_mode = c.analysis;
    SearchLimits limits;
    limits.depth_limit = 3;
    run_search(fen, limits);
    EXPECT_EQ(mg_part(engine->pool.main()->contempt), c.mg) << c.mode << " " << c.analysis;
    EXPECT_EQ(eg_part(engine->pool.main()->contempt), c.mg / 2) << c.mode << " " << c.analysis;
  }
}

TEST(SearchProbeTest, TablebaseProbeEndsNodesWithItsScore) {
  // Every probe reports a cursed win for the side to move: with the
  // fifty-move rule that is +2, exact, and ends the node.
  bool probes_work = true;
  EngineServices services;
  services.rank_root_lines = [](Position&, RootLines&, TbSearchSettings& s) {
    s.probe_limit = 5;
    s.probe_depth = 1;
    s.use_50_move_rule = true;
    s.root_in_table = false;
  };
  services.query_wdl = [&probes_work](Position&, bool& ok) {
    ok = probes_work;
    return probes_work ? 1 : 2;
  };
  test::TestEngine engine(1, services);
  SearchLimits limits;
  limits.depth_limit = 3;
  limits.search_moves = {make_move(SqA2, SqA4)};  // resets the fifty-move counter: probed
  engine.run_search("k7/8/8/8/8/8/P7/K7 w - - 0 1", limits);
  EXPECT_EQ(engine->pool.main()->root_lines[0].score, -2);
  EXPECT_GT(engine->pool.tb_hits(), 0u);

  probes_work = false;
  engine.run_search("k7/8/8/8/8/8/P7/K7 w - - 0 1", limits);
  EXPECT_EQ(engine->pool.tb_hits(), 0u);  // failed probes count nothing
  EXPECT_NE(engine->pool.main()->root_lines[0].score, -2);
}

// Fresh threads skip the clearing of their histories; after a search the
// clearing has to reach every byte again, on every thread. The follow-ups of
// null moves stay at -1.
TEST_F(SearchTest, NewGameAfterASearchZeroesEveryThreadsHistories) {
  auto zero = [](const auto& table) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
    return std::all_of(bytes, bytes + sizeof(table), [](unsigned char b) { return b == 0; });
  };
  auto cleared = [&](const Searcher& t) {
    auto follow_ups = std::make_unique<FollowUpHistory>(t.follow_up_history);  // 8 MiB
    for (auto& by_check : follow_ups->table)
      for (auto& by_capture : by_check)
        for (auto& row : by_capture[NoPiece][0].entry)
          for (std::int16_t& e : row) e = std::int16_t(e + 1);
    return zero(t.counter_moves) && zero(t.from_to_history) && zero(t.early_ply_history) && zero(t.capture_stats) &&
           zero(*follow_ups);
  };
  engine.use_threads(2);
  for (const auto& t : engine->pool.threads) EXPECT_TRUE(cleared(*t->searcher));
  SearchLimits limits;
  limits.depth_limit = 8;
  run_search("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", limits);
  EXPECT_FALSE(cleared(*engine->pool.main()));
  engine->new_game();
  for (const auto& t : engine->pool.threads) EXPECT_TRUE(cleared(*t->searcher));
}

TEST_F(SearchTest, ThreadedSearchGivesOneLegalBestMove) {
  engine.use_threads(4);
  SearchLimits limits;
  limits.depth_limit = 10;
  std::string out = run_search("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", limits);
  EXPECT_EQ(count_prefix(out, "bestmove"), 1);
  SearchLimits nodes;
  nodes.node_limit = 20000;
  out = run_search(Position::StartFen, nodes);
  EXPECT_EQ(count_prefix(out, "bestmove"), 1);
  SearchLimits infinite;
  infinite.infinite = 1;
  out = run_search(Position::StartFen, infinite, false, [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine->stop_thinking();
  });
  EXPECT_EQ(count_prefix(out, "bestmove"), 1);
}

}  // namespace
}  // namespace marvolt
