// Commands that arrive while a search runs, sent to the real engine through
// pipes. The loop must go on reading whatever the search does; commands that
// start a search or clear its state stop the search first (it answers with
// its bestmove), the others (options too) leave it running. Deadlines only detect a hung engine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine_process.h"

namespace marvolt {
namespace {

using test::EngineProcess;

// Starts a search that never ends by itself and waits until it reports.
void start_endless_search(EngineProcess& engine, const std::string& go) {
  ASSERT_TRUE(engine.send(go + "\n"));
  ASSERT_TRUE(engine.wait_for_lines("info depth 1 ")) << engine.output();
}

void quit_and_expect_clean_exit(EngineProcess& engine) {
  engine.send("quit\n");
  EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
}

// A second "go" without "stop": the running search answers first, then the
// new one runs and answers.
TEST(ConcurrentCommands, GoDuringASearchStopsItAndStartsTheNewOne) {
  for (const char* first : {"go infinite", "go ponder", "go depth 200", "go movetime 100000000"}) {
    SCOPED_TRACE(first);
    EngineProcess engine;
    start_endless_search(engine, first);
    ASSERT_TRUE(engine.send("go depth 4\n"));
    ASSERT_TRUE(engine.wait_for_lines("bestmove ", 2)) << engine.output();
    ASSERT_TRUE(engine.send("isready\n"));
    EXPECT_TRUE(engine.wait_for_lines("readyok")) << engine.output();
    quit_and_expect_clean_exit(engine);
    EXPECT_EQ(engine.count_lines("bestmove "), 2u) << engine.output();
  }
}

struct DuringSearch {
  const char* command;
  std::size_t bestmoves;  // printed before the command's own answer (1: the search was stopped)
  const char* answer;     // a line the command prints, or "" for none
};

// The infinite and the pondering search cannot end without the loop, so a
// command that merely waited for them would hang the engine.
TEST(ConcurrentCommands, EveryCommandIsHandledDuringAnEndlessSearch) {
  const DuringSearch cases[] = {
      {"position startpos moves e2e4", 0, ""},
      {"flip", 0, ""},
      {"d", 0, "Fen: "},
      {"eval", 0, "Final evaluation: "},
      {"uci", 0, "uciok"},
      {"setoption name MultiPV value 2", 0, ""},
      {"ucinewgame", 1, ""},
      // Options take effect once the search has ended.
      {"setoption name Threads value 2", 0, ""},
      {"setoption name Hash value 32", 0, ""},
      {"setoption name Clear Hash", 0, ""},
      {"setoption name Use NNUE value false", 0, ""},
      {"setoption name SyzygyPath value /nonexistent", 0, ""},
      {"go perft 2", 1, "Nodes searched: 400"},
      {"go perft 0", 1, "Nodes searched: 1"},
      // The running search's bestmove, then one per benchmark position.
      {"bench 16 1 1", 1 + 47, "Nodes searched  : "},
  };
  for (const char* go : {"go infinite", "go ponder"}) {
    for (const DuringSearch& c : cases) {
      SCOPED_TRACE(std::string(go) + " then " + c.command);
      EngineProcess engine;
      start_endless_search(engine, go);
      ASSERT_TRUE(engine.send(std::string(c.command) + "\n"));
      if (*c.answer) {
        EXPECT_TRUE(engine.wait_for_lines(c.answer)) << engine.output();
      }
      ASSERT_TRUE(engine.send("isready\n"));
      ASSERT_TRUE(engine.wait_for_lines("readyok")) << engine.output();
      EXPECT_EQ(engine.count_lines("bestmove "), c.bestmoves) << engine.output();
      // A search left running still obeys "stop"; after a stopped one,
      // a new search runs normally.
      ASSERT_TRUE(engine.send(c.bestmoves ? "go depth 2\n" : "stop\n"));
      EXPECT_TRUE(engine.wait_for_lines("bestmove ", c.bestmoves + 1)) << engine.output();
      quit_and_expect_clean_exit(engine);
    }
  }
}

TEST(ConcurrentCommands, PerftDepthsWithoutAFullCountAnswerAtOnce) {
  EngineProcess engine;
  // Depth 0 counts the root alone and out-of-range depths count nothing:
  // each answers with its line and starts no search, which would hold up
  // the next "go". A "go" that comes during a count stops it, so each
  // count is awaited before the next.
  ASSERT_TRUE(engine.send("go perft 0\ngo perft 2\n"));
  ASSERT_TRUE(engine.wait_for_lines("Nodes searched: ", 2)) << engine.output();
  ASSERT_TRUE(engine.send("go perft -1\ngo perft 5000\ngo perft 1\n"));
  ASSERT_TRUE(engine.wait_for_lines("Nodes searched: ", 3)) << engine.output();
  const std::string& out = engine.output();
  std::size_t zero = out.find("\nNodes searched: 1\n\n");
  std::size_t two = out.find("\nNodes searched: 400\n\n");
  std::size_t negative = out.find("info string perft depth -1 out of range (0 to 246)\n");
  std::size_t deep = out.find("info string perft depth 5000 out of range (0 to 246)\n");
  std::size_t one = out.find("\nNodes searched: 20\n\n");
  ASSERT_NE(zero, std::string::npos) << out;
  ASSERT_NE(two, std::string::npos) << out;
  ASSERT_NE(negative, std::string::npos) << out;
  ASSERT_NE(deep, std::string::npos) << out;
  ASSERT_NE(one, std::string::npos) << out;
  // Answers come in the order of the commands.
  EXPECT_LT(zero, two);
  EXPECT_LT(two, negative);
  EXPECT_LT(negative, deep);
  EXPECT_LT(deep, one);
  EXPECT_EQ(engine.count_lines("bestmove"), 0u);
  quit_and_expect_clean_exit(engine);
}

// A deep perft would take hours: "stop" and a new "go" end it, and its
// incomplete count is not reported as a result. ("quit" waits for the total.)
TEST(ConcurrentCommands, DeepPerftEndsOnStopAndGo) {
  for (const char* next : {"stop", "go depth 1"}) {
    SCOPED_TRACE(next);
    EngineProcess engine;
    ASSERT_TRUE(engine.send(std::string("go perft 12\n") + next + "\n"));
    EXPECT_TRUE(engine.wait_for_lines("info string perft stopped")) << engine.output();
    if (std::string(next) == "go depth 1") {
      EXPECT_TRUE(engine.wait_for_lines("bestmove ")) << engine.output();
    }
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
    EXPECT_EQ(engine.count_lines("Nodes searched"), 0u) << engine.output();
  }
}

// The log is written by the command thread (lines read) and by the search
// (lines written) at once: each line must still reach it whole, with its prefix.
TEST(ConcurrentCommands, DebugLogKeepsLinesWholeDuringASearch) {
  std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("marvolt_concurrent_log_" + std::to_string(::getpid()));
  {
    EngineProcess engine;
    ASSERT_TRUE(engine.send("setoption name Debug Log File value " + log.string() + "\n"));
    start_endless_search(engine, "go infinite");
    for (int i = 0; i < 50; ++i) engine.send("isready\n");
    ASSERT_TRUE(engine.wait_for_lines("readyok", 50)) << engine.output();
    engine.send("stop\n");
    ASSERT_TRUE(engine.wait_for_lines("bestmove ")) << engine.output();
    quit_and_expect_clean_exit(engine);
  }
  std::ifstream file(log);
  int read = 0, answered = 0;
  for (std::string line; std::getline(file, line);) {
    ASSERT_TRUE(line.rfind(">> ", 0) == 0 || line.rfind("<< ", 0) == 0) << line;
    read += line == ">> isready";
    answered += line == "<< readyok";
  }
  std::filesystem::remove(log);
  EXPECT_EQ(read, 50);
  EXPECT_EQ(answered, 50);
}

// The scheduling state of each of the process's threads: 'R' running or
// waiting for a processor, 'S' asleep, ...
std::string thread_states(pid_t pid) {
  std::string states;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses.
    std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size()) states += line[close + 2];
  }
  return states;
}

// An infinite or pondering search with nothing left to search (the side to
// move is mated, or the depth asked for is reached) waits for "stop" or
// "ponderhit" asleep: a spinning wait takes a processor from the opponent.
TEST(ConcurrentCommands, FinishedEndlessSearchWaitsAsleep) {
  struct Case {
    const char* position;
    const char* go;
    const char* reported;  // the last line of the search
    const char* release;
  } cases[] = {
      {"fen 7k/5QQ1/8/8/8/8/8/K7 b - - 0 1", "go infinite", "info depth 0 ", "stop"},
      {"fen 7k/5QQ1/8/8/8/8/8/K7 b - - 0 1", "go ponder", "info depth 0 ", "ponderhit"},
      {"startpos", "go infinite depth 2", "info depth 2 ", "stop"},
      {"startpos", "go ponder depth 2", "info depth 2 ", "ponderhit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.go) + " from " + c.position);
    EngineProcess engine;
    ASSERT_TRUE(engine.send(std::string("position ") + c.position + "\n" + c.go + "\n"));
    ASSERT_TRUE(engine.wait_for_lines(c.reported)) << engine.output();
    // Every thread asleep at one look, within a generous while.
    std::string states;
    bool asleep = false;
    for (int look = 0; look < 500 && !asleep; ++look) {
      states = thread_states(engine.pid());
      asleep = !states.empty() && states.find('R') == std::string::npos;
      if (!asleep) ::usleep(10000);
    }
    EXPECT_TRUE(asleep) << "thread states " << states;
    EXPECT_EQ(engine.count_lines("bestmove "), 0u) << engine.output();
    ASSERT_TRUE(engine.send(std::string(c.release) + "\n"));
    EXPECT_TRUE(engine.wait_for_lines("bestmove ")) << engine.output();
    quit_and_expect_clean_exit(engine);
  }
}

// End of input is "quit": a pondering search must not keep the engine alive.
TEST(ConcurrentCommands, EndOfInputEndsAnEndlessSearch) {
  for (const char* go : {"go infinite", "go ponder"}) {
    SCOPED_TRACE(go);
    EngineProcess engine;
    ASSERT_TRUE(engine.send(std::string(go) + "\n"));
    engine.close_input();
    EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
  }
}

}  // namespace
}  // namespace marvolt
