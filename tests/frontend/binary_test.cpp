// Runs the built engine as a child process, the way a GUI does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/identity.h"

namespace marvolt {
namespace {

struct RunResult {
  std::string output;
  int status;
};

// Feeds `input` to the engine started with `arguments`; standard error is
// merged into the output.
RunResult run_engine(const std::string& input, const std::string& arguments = "") {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::filesystem::path in = dir / ("marvolt_in_" + std::to_string(::getpid()));
  std::ofstream(in) << input;
  std::string command = std::string("'") + MARVOLT_BINARY + "' " + arguments + " < '" + in.string() + "' 2>&1";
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

TEST(Engine, UnopenableDebugLogIsFatal) {
  RunResult r = run_engine("setoption name Debug Log File value /nonexistent/dir/log.txt\nisready\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Unable to open debug log file /nonexistent/dir/log.txt\n"), std::string::npos);
  EXPECT_EQ(r.output.find("readyok"), std::string::npos);
}

}  // namespace
}  // namespace marvolt
