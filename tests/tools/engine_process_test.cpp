// The tools' child process on pipes, with small shell programs as the
// children: lines as they arrive, standard error apart or merged, waits on
// several processes, and how each ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "uci/engine_process.h"

namespace marvolt::tools {
namespace {

using namespace std::chrono_literals;

// A shell script as the child (start_shell would exec its first command).
std::vector<std::string> script(const std::string& text) { return {"/bin/sh", "-c", text}; }

TEST(EngineProcess, LinesErrorsAndExit) {
  EngineProcess p;
  ASSERT_TRUE(p.start(script("printf 'one\\r\\ntwo\\n' ; echo oops >&2 ; printf 'partial' ; exit 3")));
  EXPECT_EQ(p.wait_for_exit(10s), 3);
  std::string line;
  ASSERT_TRUE(p.take_line(line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(p.take_line(line));
  EXPECT_EQ(line, "two");
  EXPECT_FALSE(p.take_line(line));  // a line without its end is not one
  EXPECT_EQ(p.error_text(), "oops\n");
  EXPECT_TRUE(p.output_closed());
  EXPECT_EQ(p.exit_text(), "exit status 3");
}

TEST(EngineProcess, MergedAndKeptOutput) {
  EngineProcess p;
  ProcessOptions options;
  options.merge_errors = options.keep_output = true;
  ASSERT_TRUE(p.start(script("while read l; do echo \"got $l\"; echo err >&2; done"), options));
  ASSERT_TRUE(p.send("a\nb\n"));
  EXPECT_TRUE(p.wait_for_lines("got ", 2, 10s)) << p.output();
  EXPECT_EQ(p.count_lines("err"), 2u);
  p.close_input();
  EXPECT_EQ(p.wait_for_exit(10s), 0);
  EXPECT_EQ(p.output(), "got a\nerr\ngot b\nerr\n");
}

TEST(EngineProcess, EndsThatAreNotExits) {
  struct Case {
    std::vector<std::string> argv;
    const char* how;
  } cases[] = {
      {script("kill -SEGV $$"), "killed by signal 11"},
      {{"/nonexistent/engine"}, "exit status 127"},
  };
  for (const Case& c : cases) {
    EngineProcess p;
    ASSERT_TRUE(p.start(c.argv));
    p.wait_for_exit(10s);
    EXPECT_EQ(p.exit_text().rfind(c.how, 0), 0u) << c.argv.back() << ": " << p.exit_text();
  }
  EngineProcess missing;  // through the shell, as the referee starts engines
  ASSERT_TRUE(missing.start_shell("/nonexistent/engine --flag"));
  EXPECT_EQ(missing.wait_for_exit(10s), 127);
  EXPECT_NE(missing.error_text().find("/nonexistent/engine"), std::string::npos);
  // One that ignores "quit" is killed at the limit.
  EngineProcess stubborn;
  ASSERT_TRUE(stubborn.start(script("while :; do sleep 1; done")));
  EXPECT_FALSE(stubborn.quit(200ms));
  EXPECT_EQ(stubborn.exit_text(), "killed by signal 9 (Killed)");
  EngineProcess never;
  EXPECT_EQ(never.exit_text(), "not started");
}

TEST(EngineProcess, WaitAnyReturnsWithTheFirstLine) {
  EngineProcess slow, fast;
  ASSERT_TRUE(slow.start_shell("sleep 30"));
  ASSERT_TRUE(fast.start(script("sleep 0.1; echo here")));
  EngineProcess* both[2] = {&slow, &fast};
  const auto started = Clock::now();
  EngineProcess::wait_any(both, 2, started + 10s);
  EXPECT_LT(Clock::now() - started, 5s);
  std::string line;
  EXPECT_FALSE(slow.take_line(line));
  ASSERT_TRUE(fast.take_line(line));
  EXPECT_EQ(line, "here");
  slow.kill_now();
}

}  // namespace
}  // namespace marvolt::tools
