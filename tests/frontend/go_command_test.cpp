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

}  // namespace
}  // namespace marvolt
