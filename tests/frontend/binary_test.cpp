// Runs the built engine as a child process, the way a GUI does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_process.h"
#include "eval/network/parameters.h"
#include "frontend/identity.h"

namespace marvolt {
namespace {

struct RunResult {
  std::string output;
  int status;
};

// Feeds `input` to the engine started with `arguments`, after the shell
// commands of `setup`; standard error is merged into the output.
RunResult run_engine(const std::string& input, const std::string& arguments = "", const std::string& setup = "") {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::filesystem::path in = dir / ("marvolt_in_" + std::to_string(::getpid()));
  std::ofstream(in) << input;
  std::string command = setup + "'" + MARVOLT_BINARY + "' " + arguments + " < '" + in.string() + "' 2>&1";
  RunResult result{"", -1};
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::remove(in);
  return result;
}

std::string banner() { return engine_identity(false) + "\n"; }

TEST(Engine, BannerComesFirstAndEndOfInputQuits) {
  RunResult r = run_engine("isready\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, banner() + "readyok\n");
  r = run_engine("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, banner());
}

TEST(Engine, QuitEndsTheLoop) {
  RunResult r = run_engine("quit\nisready\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, banner());
}

TEST(Engine, ArgumentsRunOnceAsOneCommand) {
  RunResult r = run_engine("isready\n", "go perft 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("\nNodes searched: 20\n\n"), std::string::npos);
  EXPECT_EQ(r.output.find("readyok"), std::string::npos);
  // Each argument is followed by one blank.
  r = run_engine("", "foo bar");
  EXPECT_EQ(r.output, banner() + "Unknown command: foo bar \n");
}

// A person trying the engine at a terminal: the usage text and the version,
// without the start-up banner, status 0, and no command read.
TEST(Engine, HelpAndVersionOnTheCommandLine) {
  for (const char* flag : {"--help", "-h"}) {
    RunResult r = run_engine("isready\n", flag);
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.output.rfind("Marvolt is a UCI chess engine", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("\nUsage: marvolt "), std::string::npos);
    EXPECT_NE(r.output.find("\n  go perft <depth> "), std::string::npos);
    EXPECT_EQ(r.output.find("\nreadyok"), std::string::npos);
  }
  RunResult r = run_engine("isready\n", "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, banner() + "Version: " + source_version + "\n");
  EXPECT_NE(std::string(source_version), "");
  // Inside the loop, "help" prints the same text; other dashed words stay commands.
  r = run_engine("help\nquit\n");
  EXPECT_EQ(r.output.find("Unknown command"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\nUsage: marvolt "), std::string::npos);
  r = run_engine("", "--help me");
  EXPECT_EQ(r.output, banner() + "Unknown command: --help me \n");
}

TEST(Engine, DebugLogRecordsBothDirections) {
  std::filesystem::path log = std::filesystem::temp_directory_path() / ("marvolt_log_" + std::to_string(::getpid()));
  RunResult r = run_engine("setoption name Debug Log File value " + log.string() +
                           "\nisready\nsetoption name Debug Log File value\nd\nquit\n");
  EXPECT_EQ(r.status, 0);
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  std::filesystem::remove(log);
  std::istringstream lines(text.str());
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, ">> isready");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "<< readyok");
  // The empty value is ignored: the log goes on.
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, ">> setoption name Debug Log File value");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, ">> d");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "<< ");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "<<  +---+---+---+---+---+---+---+---+");
  EXPECT_NE(text.str().find("\n<< Checkers: \n>> quit\n"), std::string::npos) << text.str();
  // The console saw the same answers.
  EXPECT_NE(r.output.find("readyok\n"), std::string::npos);
}

// A log goes to a regular file only (a new one is created): opening a FIFO
// blocked the loop for good, and a device such as /dev/full took the log
// and lost it without a word.
TEST(Engine, DebugLogThatIsNoRegularFileIsFatal) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::filesystem::path fifo = dir / ("marvolt_log_fifo_" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/nonexistent/dir/log.txt"), dir.string(), fifo.string(),
                                  std::string("/dev/full"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    test::EngineProcess engine;
    engine.send("setoption name Debug Log File value " + path + "\nisready\n");
    EXPECT_EQ(engine.wait_for_exit(), 1) << engine.output();
    EXPECT_EQ(engine.count_lines("Unable to open debug log file " + path), 1u) << engine.output();
    EXPECT_EQ(engine.count_lines("readyok"), 0u) << engine.output();
  }
  std::filesystem::remove(fifo);
}

// A log that can no longer be written (here no file may grow, as on a full
// disk) is said once on standard error; the engine goes on answering, and
// the exit status says that something was lost.
TEST(Engine, UnwritableDebugLogFailsTheRun) {
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("marvolt_log_unwritable_" + std::to_string(::getpid()));
  RunResult r = run_engine("setoption name Debug Log File value " + log.string() + "\nisready\ngo depth 1\nisready\n",
                           "", "trap '' XFSZ; ulimit -f 0; ");
  std::filesystem::remove(log);
  EXPECT_EQ(r.status, 1) << r.output;
  const std::string message = "Unable to write debug log file " + log.string() + "\n";
  std::size_t at = r.output.find(message);
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(message, at + 1), std::string::npos) << r.output;
  std::size_t first = r.output.find("readyok\n");
  EXPECT_NE(first, r.output.rfind("readyok\n")) << r.output;  // both answered
  EXPECT_NE(r.output.find("\nbestmove "), std::string::npos) << r.output;
}

// Every search start says which evaluation is in use; a network that cannot
// be loaded is reported when it is set and ends the engine at the next
// search, not at the setoption.
TEST(Engine, SearchStartNamesTheEvaluation) {
  // Separate runs: options are not meant to change while a search runs.
  RunResult r = run_engine("go depth 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("info string NNUE evaluation using " + std::string(DefaultNetworkName) + " enabled\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("bestmove "), std::string::npos);
  r = run_engine("setoption name Use NNUE value false\ngo depth 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("info string classical evaluation enabled\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("bestmove "), std::string::npos);

  r = run_engine("setoption name EvalFile value missing-net.nnue\nisready\ngo depth 1\nisready\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("readyok\n"), std::string::npos);
  EXPECT_EQ(r.output.find("bestmove"), std::string::npos);
  int errors = 0;
  for (std::size_t at = 0; (at = r.output.find("info string ERROR: ", at)) != std::string::npos; ++at) ++errors;
  EXPECT_EQ(errors, 5) << r.output;
  EXPECT_NE(r.output.find("missing-net.nnue was not loaded successfully"), std::string::npos);
  // The early word comes before the next command's answer.
  const std::string early = "info string Cannot read the network file missing-net.nnue: ";
  EXPECT_LT(r.output.find(early), r.output.find("readyok\n")) << r.output;

  // Said again when "Use NNUE" asks for the file; set back, all is well.
  r = run_engine(
      "setoption name Use NNUE value false\nsetoption name EvalFile value missing-net.nnue\n"
      "isready\nsetoption name Use NNUE value true\nsetoption name EvalFile value " +
      std::string(DefaultNetworkName) + "\ngo depth 1\n");
  EXPECT_EQ(r.status, 0);
  std::size_t first = r.output.find(early);
  EXPECT_GT(first, r.output.find("readyok\n")) << r.output;
  EXPECT_EQ(r.output.find(early, first + 1), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("bestmove "), std::string::npos);
}

// Opening a FIFO blocks until another process writes to it: a network is
// read only from a regular file, so the loop goes on reading commands.
TEST(Engine, NetworkFilesAreRegularFilesOnly) {
  std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("marvolt_fifo_" + std::to_string(::getpid()) + ".nnue");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    test::EngineProcess engine;
    ASSERT_TRUE(engine.send("setoption name EvalFile value " + fifo.string() + "\nisready\n"));
    EXPECT_TRUE(engine.wait_for_lines("readyok")) << engine.output();
    // The default network is still the one in use.
    ASSERT_TRUE(engine.send("setoption name EvalFile value " + std::string(DefaultNetworkName) + "\ngo depth 1\n"));
    EXPECT_TRUE(engine.wait_for_lines("bestmove ")) << engine.output();
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_for_exit(), 0) << engine.output();
  }
  std::filesystem::remove(fifo);
}

// The exit status of the engine run by the shell with these arguments and
// redirections, on an empty input.
int shell_status(const std::string& rest) {
  int status = std::system((std::string("'") + MARVOLT_BINARY + "' " + rest + " < /dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers that could not be written make a failure, never a success.
TEST(Engine, FailedWritesGiveAFailingStatus) {
  struct Case {
    const char* rest;
    int status;
  } cases[] = {
      {"go perft 3 > /dev/null", 0},
      {"go perft 3 > /dev/full", 1},
      {"go perft 3 >&- 2>/dev/null", 1},  // standard output closed
      {">&- 2>/dev/null", 1},             // even the banner is lost
      {"bench 16 1 1 > /dev/full 2>/dev/null", 1},
      {"bench 16 1 1 > /dev/null 2>/dev/full", 1},  // the report is lost
      {"--version > /dev/full", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_status(c.rest), c.status) << c.rest;
  // Starting and ending the debug log swaps the output's buffer: the failure
  // of the banner before it still counts.
  std::filesystem::path log = std::filesystem::temp_directory_path() / ("marvolt_full_" + std::to_string(::getpid()));
  EXPECT_EQ(shell_status("setoption name Debug Log File value " + log.string() + " > /dev/full"), 1);
  std::filesystem::remove(log);
}

TEST(Engine, EvalCommandPrintsTheTrace) {
  RunResult r = run_engine("eval\nposition startpos moves e2e4\nsetoption name Use NNUE value false\neval\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("\nNNUE evaluation:      "), std::string::npos);
  EXPECT_NE(r.output.find("Classical evaluation: 0.13 (white side)\n"), std::string::npos);
  // The second trace, with the network off, has no network line.
  std::size_t second = r.output.rfind("     Term    |");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(r.output.find("NNUE evaluation:", second), std::string::npos);
  EXPECT_NE(r.output.find("\nFinal evaluation:     ", second), std::string::npos);
}

}  // namespace
}  // namespace marvolt
