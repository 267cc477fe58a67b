// A UCI engine (or any line-speaking program) as a child process on pipes:
// bytes to its standard input without blocking either side, its output
// as lines, its standard error kept apart or merged, waits with deadlines
// on one engine or several, and how the process ended. The referee drives
// its engines with it and the tests the built engine.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marvolt::tools {

using Clock = std::chrono::steady_clock;

struct ProcessOptions {
  std::optional<int> nice;  // the child's nice value, else the caller's thread's
  // setsid: the kernel then shares processors by session, and every process
  // left in the new process group ends with the one started (kill_now).
  bool own_session = false;
  std::size_t address_space_limit = 0;  // bytes, 0 for none
  bool merge_errors = false;            // standard error into the output, else kept apart
  bool keep_output = false;             // every output byte stays in output(), besides the lines
  // An output line longer than this is dropped and counted (overlong_lines),
  // so that an engine writing without newlines cannot exhaust the caller's
  // memory. 0 for no limit.
  std::size_t max_line_bytes = 0;
};

class EngineProcess {
 public:
  EngineProcess() = default;
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;
  // Closes the input and gives the process a few seconds to end; kills it then.
  ~EngineProcess();

  // Runs argv[0] with the arguments; false if the process cannot be made
  // (a program that cannot be run ends at once with status 127).
  bool start(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  // Runs the command line through /bin/sh.
  bool start_shell(const std::string& command, const ProcessOptions& options = {});

  // Writes all the bytes, reading output meanwhile so that neither side
  // blocks the other. False once the process no longer reads, or after a
  // minute without room in the pipe.
  bool send(std::string_view bytes);
  bool send_line(std::string_view line);
  void close_input();

  // Takes the next complete output line, if one has arrived ("\r\n" ends a
  // line too).
  bool take_line(std::string& line);
  // True once the output has ended (the process exited or closed it).
  bool output_closed() const { return out_ < 0; }
  // Output lines dropped for their length (ProcessOptions::max_line_bytes).
  std::size_t overlong_lines() const { return overlong_lines_; }
  // Standard error seen so far (the last 8 KiB), when kept apart.
  const std::string& error_text() const { return errors_; }

  // With keep_output: the whole output so far, and the complete lines in it
  // that begin with the prefix.
  const std::string& output() const { return output_; }
  std::size_t count_lines(std::string_view prefix) const;
  // Waits until the output holds `count` lines beginning with the prefix.
  // The deadlines' defaults are generous: a hung engine fails a test
  // instead of blocking it.
  bool wait_for_lines(std::string_view prefix, std::size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Waits for the process to end, reading its output meanwhile (it might be
  // blocked writing); kills it at the deadline. The exit status, 128 + the
  // signal after a signal, or -1 when it had to be killed.
  int wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends "quit", closes the input and waits up to the limit; false if the
  // process had to be killed.
  bool quit(std::chrono::milliseconds limit);
  // Kills the process and, when it was started in a session of its own,
  // every process left in its process group, also after it exited.
  void kill_now();
  // With own_session, once the process has ended by itself: how many other
  // processes of its group were still running then (they are killed).
  int outliving_processes() const { return outliving_; }
  pid_t pid() const { return pid_; }
  // "exit status N", "killed by signal N (name)", "running" or "not started".
  std::string exit_text();

  // Over all threads of the process so far: the time on a processor and the
  // time runnable but waiting for one. Zero once it ended.
  struct SchedulerTimes {
    double run_ms = 0, wait_ms = 0;
  };
  SchedulerTimes scheduler_times() const;
  // The same for the calling thread.
  static SchedulerTimes calling_thread_times();

  // Waits until one of the processes has a line, drops an overlong one or
  // ends its output, or the deadline passes; reads whatever has arrived on all of them.
  static void wait_any(EngineProcess* const* processes, int count, Clock::time_point deadline);

 private:
  // Moves what the pipes hold into the buffers; false at the end of the output.
  bool read_available();
  // Waits at most `wait` for output, then reads it.
  bool read_some(std::chrono::milliseconds wait);
  void split_lines();
  // Reaps the process if it has ended (waiting for that when `block`); its
  // group first, while the unreaped process still holds the group's number.
  void collect(bool block);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  bool keep_output_ = false;
  bool own_group_ = false;
  std::size_t max_line_ = 0, overlong_lines_ = 0;
  bool dropping_ = false;  // inside an overlong line, up to its newline
  bool killed_ = false;    // ended by kill_now, not by itself
  int outliving_ = 0;
  std::string partial_, errors_, output_;
  std::deque<std::string> lines_;  // complete lines not yet taken
};

}  // namespace marvolt::tools
