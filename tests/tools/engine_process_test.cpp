// The tools' child process on pipes, with small shell programs as the
// children: lines as they arrive, standard error apart or merged, waits on
// several processes, and how each ended.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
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
  // The second "err" may still be on its way after the second "got".
  EXPECT_TRUE(p.wait_for_lines("err", 2, 10s)) << p.output();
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

TEST(EngineProcess, OverlongLinesAreDroppedAndCounted) {
  // 300 bytes per line allowed: a line of 301, one of 20000 that arrives
  // over many reads (and outlasts a wait), then ordinary ones.
  EngineProcess p;
  ProcessOptions options;
  options.max_line_bytes = 300;
  ASSERT_TRUE(p.start(script("printf 'first\\n'; head -c 301 /dev/zero | tr '\\0' a; printf '\\r\\n';"
                             "for i in $(seq 200); do head -c 100 /dev/zero | tr '\\0' b; done; sleep 0.2;"
                             "printf '\\nafter\\n'; head -c 300 /dev/zero | tr '\\0' c; printf '\\n'"),
                      options));
  EngineProcess* one[1] = {&p};
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 3;) {
    EngineProcess::wait_any(one, 1, Clock::now() + 10s);
    while (p.take_line(line)) lines.push_back(line);
    if (p.output_closed()) break;
  }
  EXPECT_EQ(p.wait_for_exit(10s), 0);
  for (std::string line; p.take_line(line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "after");
  EXPECT_EQ(lines[2], std::string(300, 'c'));
  EXPECT_EQ(p.overlong_lines(), 2u);
}

bool running_now(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// Whether the process still runs after the moment a killed one takes to end.
bool running(pid_t pid) {
  for (int i = 0; i < 100 && running_now(pid); ++i) std::this_thread::sleep_for(20ms);
  return running_now(pid);
}

// A child of the process, in its process group, that has closed its pipes.
const char* const LeaveASleeper = "sleep 300 </dev/null >/dev/null 2>&1 & echo $!;";

TEST(EngineProcess, ItsProcessGroupEndsWithIt) {
  struct Case {
    std::string script;
    bool kill;      // kill_now, else an exit of its own
    int outliving;  // counted when it exited by itself
  } cases[] = {
      {std::string(LeaveASleeper) + "exit 0", false, 1},
      {std::string(LeaveASleeper) + "sleep 300", true, 0},
      {"echo 0; exit 0", false, 0},
  };
  for (const Case& c : cases) {
    EngineProcess p;
    ProcessOptions options;
    options.own_session = true;
    ASSERT_TRUE(p.start(script(c.script), options));
    std::string line;
    EngineProcess* one[1] = {&p};
    EngineProcess::wait_any(one, 1, Clock::now() + 10s);
    ASSERT_TRUE(p.take_line(line)) << c.script;
    const pid_t child = pid_t(std::stoi(line));
    if (c.kill) p.kill_now();
    else EXPECT_EQ(p.wait_for_exit(10s), 0);
    EXPECT_EQ(p.outliving_processes(), c.outliving) << c.script;
    if (child > 0) {
      EXPECT_FALSE(running(child)) << c.script;
      if (running(child)) ::kill(child, SIGKILL);
    }
  }
}

}  // namespace
}  // namespace marvolt::tools
