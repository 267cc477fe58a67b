// "go" as GUIs and scripts send it, to the real engine through pipes: every
// command that asks for an answer gets one without "stop", and a perft that
// a script pipes gets its total. Deadlines only detect a hung engine.
#include <gtest/gtest.h>

#include <string>

#include "engine_process.h"

namespace marvolt {
namespace {

using test::EngineProcess;

// A script pipes "go perft N" and then "quit", or simply ends its input:
// either way the count runs to its total.
TEST(GoCommand, ScriptedPerftGivesItsTotal) {
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit" : "end of input");
    EngineProcess engine;
    ASSERT_TRUE(engine.send(std::string("position startpos\ngo perft 4\n") + (quit ? "quit\n" : "")));
    engine.close_input();
    EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
    EXPECT_NE(engine.output().find("\nNodes searched: 197281\n"), std::string::npos) << engine.output();
    EXPECT_EQ(engine.count_lines("info string perft stopped"), 0u) << engine.output();
  }
  // The same as a command line.
  EngineProcess engine({"go", "perft", "3"});
  EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
  EXPECT_NE(engine.output().find("\nNodes searched: 8902\n"), std::string::npos) << engine.output();
}

// A perft without a depth it can count says so and searches nothing: no
// bestmove, now or at "stop", and the command line ends.
TEST(GoCommand, PerftWithoutADepthSearchesNothing) {
  EngineProcess engine;
  ASSERT_TRUE(engine.send("go perft abc\ngo perft\nisready\n"));
  ASSERT_TRUE(engine.wait_for_lines("readyok")) << engine.output();
  ASSERT_TRUE(engine.send("stop\nisready\n"));
  ASSERT_TRUE(engine.wait_for_lines("readyok", 2)) << engine.output();
  EXPECT_EQ(engine.count_lines("info string perft depth abc out of range (0 to 246)"), 1u) << engine.output();
  EXPECT_EQ(engine.count_lines("info string perft needs a depth (0 to 246)"), 1u) << engine.output();
  EXPECT_EQ(engine.count_lines("bestmove"), 0u) << engine.output();
  engine.send("quit\n");
  EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();

  for (const char* depth : {"abc", ""}) {
    SCOPED_TRACE(depth);
    EngineProcess command_line(*depth ? std::vector<std::string>{"go", "perft", depth}
                                      : std::vector<std::string>{"go", "perft"});
    EXPECT_EQ(command_line.wait_for_exit(), 0) << command_line.output();
    EXPECT_EQ(command_line.count_lines("info string perft "), 1u) << command_line.output();
    EXPECT_EQ(command_line.count_lines("bestmove"), 0u) << command_line.output();
  }
}

// Each of these once searched until "stop": clocks of 0 (the clock has run
// out), a clock behind a value that cannot be read, a negative node count.
// Searchmoves that name no legal move answered "bestmove (none)".
TEST(GoCommand, EveryTimedOrLimitedGoEndsByItself) {
  for (const char* go : {"go wtime 0 btime 0 winc 100 binc 100", "go wtime 0 btime 0",
                         "go wtime 99999999999999999999 btime 1000", "go wtime abc btime 1000 winc 10",
                         "go movetime 100 searchmoves e2e5 zz", "go depth 3 searchmoves e2e5 b1c3 zz", "go nodes -5"}) {
    SCOPED_TRACE(go);
    EngineProcess engine;
    ASSERT_TRUE(engine.send(std::string("position startpos\n") + go + "\n"));
    ASSERT_TRUE(engine.wait_for_lines("bestmove ")) << engine.output();
    EXPECT_EQ(engine.count_lines("bestmove (none)"), 0u) << engine.output();
    if (std::string(go).find("b1c3") != std::string::npos) {
      EXPECT_EQ(engine.count_lines("bestmove b1c3"), 1u) << engine.output();
    }
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
  }
}

// A limit of 0 or below (and a clock of the side to move that has run out)
// asks for the least search: depth 1 is searched and answered at once,
// without "stop". With the queen en prise, the first legal move (a2a3),
// unsearched, would lose it.
TEST(GoCommand, LimitsOfZeroOrBelowAnswerTheFirstIteration) {
  const char* const gos[] = {"go movetime 0",
                             "go nodes 0",
                             "go depth 0",
                             "go mate 0",
                             "go wtime 0",
                             "go wtime 0 btime 60000 winc 1000 binc 1000",
                             "go wtime -50 btime 60000",
                             "go movetime -1",
                             "go depth -1",
                             "go nodes -1",
                             "go mate -2",
                             "go depth 0 movetime 100000",
                             "go nodes 0 depth 30"};
  EngineProcess engine;
  std::size_t answered = 0;
  for (const char* go : gos) {
    SCOPED_TRACE(go);
    const std::size_t start = engine.output().size();
    ASSERT_TRUE(engine.send(std::string("position fen 4k3/8/8/3q4/4P3/8/P7/4K3 w - - 0 1\n") + go + "\n"));
    const bool answer = engine.wait_for_lines("bestmove ", answered + 1, std::chrono::seconds(10));
    EXPECT_TRUE(answer) << engine.output().substr(start);
    if (!answer) {
      ASSERT_TRUE(engine.send("stop\n"));
    }
    ASSERT_TRUE(engine.wait_for_lines("bestmove ", ++answered)) << engine.output();
    const std::string out = engine.output().substr(start);
    EXPECT_NE(out.find("\nbestmove e4d5"), std::string::npos) << out;
    EXPECT_EQ(out.find("info depth 2 "), std::string::npos) << out;
  }
  engine.send("quit\n");
  EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
}

}  // namespace
}  // namespace marvolt
