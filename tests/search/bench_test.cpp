/*
 * Tests how the benchmark's argument line becomes a list of engine commands; only the text of the
 * commands is compared. One helper feeds the arguments through a stream and returns the list,
 * another turns a raised fatal error into its message, so that refusals compare as strings. The
 * arguments are read by position: hash size, threads, limit, source of positions, kind of limit,
 * evaluation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "search/bench.h"
#include "search/engine.h"

namespace marvolt {
namespace {

// The FEN plays the engine's current position and enters the list when the source is "current".
std::vector<std::string> commands(const std::string& args, const std::string& fen = "8/8/8/8/8/8/8/K6k w - - 0 1") {
  std::istringstream is(args);
  return bench_commands(is, fen);
}

// The message of the fatal condition the commands raise, or "" for none.
std::string refusal(const std::string& args) {
  // The list itself is dropped: only whether building it throws matters here.
  try {
    commands(args);
  } catch (const FatalError& error) {
    EXPECT_TRUE(error.to_standard_error) << args;
    return error.what();
  }
  return "";
}

// A search from the back that may only match at index 0 is a test for a prefix.
long count_starting(const std::vector<std::string>& list, const std::string& prefix) {
  return std::count_if(list.begin(), list.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

TEST(BenchTest, DefaultListAlternatesEvaluationsAndEndsWithTheNetwork) {
  std::vector<std::string> list = commands("");
  // The 50 entries are 47 positions and 3 UCI_Chess960 lines, hence the two counts below: an
  // option entry gets no "go" of its own.
  ASSERT_EQ(default_bench_list.size(), 50u);
  EXPECT_EQ(list[0], "setoption name Threads value 1");
  EXPECT_EQ(list[1], "setoption name Hash value 16");
  EXPECT_EQ(list[2], "ucinewgame");
  EXPECT_EQ(list[3], "setoption name UCI_Chess960 value false");
  EXPECT_EQ(list[4], "setoption name Use NNUE value false");
  EXPECT_EQ(list[5], "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(list[6], "go depth 13");
  EXPECT_EQ(list[7], "setoption name Use NNUE value true");
  EXPECT_EQ(list.back(), "setoption name Use NNUE value true");
  // Evaluations go by a counter of positions from 0: even ones are classical, odd ones use the
  // network. Option entries do not advance it.
  EXPECT_EQ(count_starting(list, "go depth 13"), 47);
  EXPECT_EQ(count_starting(list, "setoption name UCI_Chess960"), 3);
  // The Chess960 position is the 47th, searched with the classical evaluation (counter 46).
  auto it = std::find_if(list.begin(), list.end(), [](const std::string& c) { return c.find("bbqnnrkr") != c.npos; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(*(it - 1), "setoption name Use NNUE value false");
}

TEST(BenchTest, ArgumentsChooseSizesLimitsSourceAndEvaluation) {
  std::vector<std::string> list = commands("32 4 1 default depth classical");
  EXPECT_EQ(list[0], "setoption name Threads value 4");
  EXPECT_EQ(list[1], "setoption name Hash value 32");
  EXPECT_EQ(count_starting(list, "go depth 1"), 47);
  EXPECT_EQ(count_starting(list, "setoption name Use NNUE value false"), 47);
  // The one "true" is the closing line, which switches the network back on even after a purely
  // classical run.
  EXPECT_EQ(count_starting(list, "setoption name Use NNUE value true"), 1);

  list = commands("16 1 10 current nodes", "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(list, (std::vector<std::string>{"setoption name Threads value 1", "setoption name Hash value 16",
                                            "ucinewgame", "setoption name Use NNUE value false",
                                            "position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1", "go nodes 10",
                                            "setoption name Use NNUE value true"}));

  // For "eval" the kind of limit is itself the command, so the 13 appears nowhere in it.
  list = commands("16 1 13 current eval NNUE");
  EXPECT_EQ(list[3], "setoption name Use NNUE value true");
  EXPECT_EQ(list[5], "eval");
  // An unknown evaluation word puts no option before the position; a known one would make the
  // count 2, as in the list above.
  list = commands("16 1 13 current depth other");
  EXPECT_EQ(count_starting(list, "setoption name Use NNUE"), 1);
}

TEST(BenchTest, MissingFileEndsTheEngine) {
  EXPECT_EQ(refusal("32 2 13 missing-bench-file.txt"), "Unable to open file missing-bench-file.txt");
  // A folder opens as a stream of nothing; it is no file of positions.
  const std::string folder = ::testing::TempDir();
  EXPECT_EQ(refusal("16 1 1 " + folder), "Unable to open file " + folder);
}

// Nothing reads "stop" while the benchmark runs: its searches must end by
// themselves, or it does not start.
TEST(BenchTest, SearchesThatCannotEndAreRefused) {
  // Besides the kinds without an end of their own, this covers limits that are zero, negative, no
  // number, or too large for a 32-bit int (3000000000 against 2147483647).
  for (const char* args : {"16 1 1 default infinite", "16 1 1 default ponder", "16 1 3 current mate",
                           "16 1 1 default searchmoves", "16 1 0 default depth", "16 1 0 current nodes",
                           "16 1 -5 current nodes", "16 1 abc current movetime", "16 1 3000000000 current depth"}) {
    SCOPED_TRACE(args);
    const std::string message = refusal(args);
    EXPECT_EQ(message.rfind("Unable to run bench: ", 0), 0u) << message;
    EXPECT_NE(message.find(" never ends by itself"), std::string::npos) << message;
  }
  // The counterpart: these must still build a list. "eval" searches nothing, so even the
  // unreadable limit "x" is accepted with it.
  for (const char* args : {"16 1 1 default depth", "16 1 10 current nodes", "16 1 1 current movetime",
                           "16 1 2 current perft", "16 1 1 current eval", "16 1 x current eval"})
    EXPECT_EQ(count_starting(commands(args), "setoption name Threads"), 1) << args;
}

}  // namespace
}  // namespace marvolt
