// The engine at the edges of its resources and of its input, run as a child
// process: memory it cannot get ends it with a message and status 1, never a
// crash; no input bytes crash it or stop it reading.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "engine_process.h"

namespace marvolt {
namespace {

using test::EngineProcess;

// Enough for start-up with one thread (about 220 MiB of address space),
// far too little for what the cases ask.
constexpr std::size_t AddressSpace = std::size_t(1) << 30;

// The address and thread sanitizers reserve terabytes of address space for
// their shadow memory, so an engine built with them cannot start under a limit.
// The test files themselves are compiled without the sanitizers, so the
// build says whether the engine has them (MARVOLT_SANITIZED_ENGINE).
#if defined(MARVOLT_SANITIZED_ENGINE) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizerReservesAddressSpace = true;
#elif defined(__has_feature)
constexpr bool SanitizerReservesAddressSpace =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer);
#else
constexpr bool SanitizerReservesAddressSpace = false;
#endif

#define SKIP_UNDER_SANITIZER()                              \
  if (SanitizerReservesAddressSpace)                        \
  GTEST_SKIP() << "an address-space limit cannot apply to " \
                  "an engine built with a sanitizer"

struct FatalLimit {
  const char* command;
  const char* message;
};

TEST(ResourceLimits, MemoryThatCannotBeHadEndsTheEngineWithAMessage) {
  SKIP_UNDER_SANITIZER();
  const FatalLimit cases[] = {
      {"setoption name Hash value 4096", "Failed to allocate 4096MB for transposition table."},
      {"setoption name Hash value 33554432", "Failed to allocate 33554432MB for transposition table."},
      // Each search thread owns some 20 MiB of tables and an 8 MiB stack.
      {"setoption name Threads value 512", "Failed to create search thread "},
      {"setoption name Threads value 200\ngo depth 1", "Failed to create search thread "},
  };
  for (const FatalLimit& c : cases) {
    SCOPED_TRACE(c.command);
    EngineProcess engine(AddressSpace);
    ASSERT_TRUE(engine.send("isready\n"));
    ASSERT_TRUE(engine.wait_for_lines("readyok")) << engine.output();
    engine.send(std::string(c.command) + "\nisready\n");
    EXPECT_EQ(engine.wait_for_exit(), 1) << engine.output();
    EXPECT_EQ(engine.count_lines(c.message), 1u) << engine.output();
    EXPECT_EQ(engine.count_lines("readyok"), 1u) << engine.output();
  }
}

TEST(ResourceLimits, ThreadFailureNamesTheThread) {
  SKIP_UNDER_SANITIZER();
  EngineProcess engine(AddressSpace);
  engine.send("setoption name Threads value 512\n");
  EXPECT_EQ(engine.wait_for_exit(), 1) << engine.output();
  const std::string& out = engine.output();
  const std::string message = "Failed to create search thread ";
  std::size_t at = out.find(message);
  ASSERT_NE(at, std::string::npos) << out;
  // "... thread N of 512." with 1 < N <= 512: the first threads were made.
  int n = std::stoi(out.substr(at + message.size()));
  EXPECT_GT(n, 1);
  EXPECT_LE(n, 512);
  EXPECT_NE(out.find(" of 512.\n", at), std::string::npos) << out;
}

// A literal with its NUL bytes.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Under this limit some thread count is the first for which a search thread
// cannot be made (about 32); every count either works or ends cleanly.
TEST(ResourceLimits, EveryThreadCountWorksOrEndsCleanly) {
  SKIP_UNDER_SANITIZER();
  for (int threads : {8, 16, 24, 26, 28, 30, 32, 40}) {
    SCOPED_TRACE(threads);
    EngineProcess engine(AddressSpace);
    engine.send("setoption name Threads value " + std::to_string(threads) + "\nisready\ngo depth 3\n");
    engine.wait_for_lines("bestmove ");
    engine.send("quit\n");
    int status = engine.wait_for_exit();
    if (engine.count_lines("Failed to create search thread ") == 1) {
      EXPECT_EQ(status, 1) << engine.output();
    } else {
      EXPECT_EQ(status, 0) << engine.output();
      EXPECT_EQ(engine.count_lines("readyok"), 1u) << engine.output();
      EXPECT_EQ(engine.count_lines("bestmove "), 1u) << engine.output();
    }
  }
}

// A new table takes memory only as the search writes it, so any size the
// system grants is ready at once and searched with; "ucinewgame" then clears
// it with every core (only up to 1 GiB here: clearing writes every page).
TEST(ResourceLimits, EveryGrantedHashSizeIsReadyAndClears) {
  for (int mb : {1, 3, 17, 1025, 4096}) {
    SCOPED_TRACE(mb);
    EngineProcess engine;
    engine.send("setoption name Hash value " + std::to_string(mb) + "\nisready\ngo depth 6\n");
    ASSERT_TRUE(engine.wait_for_lines("bestmove ")) << engine.output();
    if (mb <= 1025) {
      engine.send("ucinewgame\ngo depth 1\n");
      ASSERT_TRUE(engine.wait_for_lines("bestmove ", 2)) << engine.output();
    }
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
    EXPECT_EQ(engine.count_lines("readyok"), 1u) << engine.output();
    EXPECT_EQ(engine.count_lines("Failed to allocate"), 0u) << engine.output();
  }
}

struct Garbage {
  const char* name;
  std::string bytes;  // sent as they are, then "\nisready\n"
};

std::string random_bytes_without_newline(std::size_t n) {
  std::mt19937 random(20261220);
  std::string s(n, '\0');
  for (char& c : s) {
    c = char(random() & 0xFF);
    if (c == '\n') c = ' ';
  }
  return s;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(InputLimits, AnyBytesLeaveTheEngineReading) {
  const Garbage cases[] = {
      {"NUL bytes", bytes("is\0ready\n\0\0\0\ngo\0 depth 1\nposition\0startpos")},
      {"invalid UTF-8", "\xff\xfe\xc3\x28 go\n\xed\xa0\x80\nsetoption name \xff value \xfe\nposition fen \xc0\xaf"},
      {"CR LF line ends", "uci\r\nposition startpos moves e2e4\r\ngo depth 2\r\nd\r\n"},
      {"CR alone", "\r\r\r\n\r"},
      {"an 8 MiB line", std::string(8 << 20, 'x')},
      {"1 MiB of random bytes", random_bytes_without_newline(1 << 20)},
      {"a move list of 400000 moves",
       "position startpos moves " + repeated("g1f3 g8f6 f3g1 f6g8 ", 100000) + "\ngo depth 3"},
      {"searchmoves of a million words", "go depth 1 searchmoves " + repeated("e2e4 ", 1 << 20)},
      {"a FEN of a million fields", "position fen " + repeated("8/", 1 << 20) + "\nd"},
      {"a setoption name of a million words", "setoption name " + repeated("Hash ", 1 << 20) + "value 1"},
  };
  for (const Garbage& c : cases) {
    SCOPED_TRACE(c.name);
    EngineProcess engine;
    ASSERT_TRUE(engine.send(c.bytes + "\nisready\n")) << engine.output().substr(0, 2000);
    EXPECT_TRUE(engine.wait_for_lines("readyok")) << engine.output().substr(0, 2000);
    engine.close_input();
    EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output().substr(0, 2000);
  }
}

TEST(InputLimits, CrLfLineEndsAreLineEnds) {
  EngineProcess engine;
  engine.send("isready\r\nfoo bar\r\nsetoption name Hash value 8\r\nposition startpos moves e2e4\r\nd\r\n");
  engine.close_input();
  EXPECT_EQ(engine.wait_for_exit(), 0);
  EXPECT_EQ(engine.count_lines("readyok"), 1u);
  // The echo of an unknown command carries no CR of the line end.
  EXPECT_NE(engine.output().find("\nUnknown command: foo bar\n"), std::string::npos) << engine.output();
  EXPECT_NE(engine.output().find("\nFen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n"),
            std::string::npos)
      << engine.output();
}

}  // namespace
}  // namespace marvolt
