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

}  // namespace
}  // namespace marvolt
