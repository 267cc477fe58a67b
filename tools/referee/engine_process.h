// A UCI engine as a child process of the referee: lines to its standard
// input, lines from its standard output and standard error collected
// without blocking, and how the process ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <string>

namespace marvolt::referee {

using Clock = std::chrono::steady_clock;

class EngineProcess {
 public:
  EngineProcess() = default;
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;
  ~EngineProcess() { kill_now(); }

  // Runs the command through /bin/sh at the given nice value; false if the
  // process cannot be made.
  bool start(const std::string& command, int engine_nice);
  void send(const std::string& line);

  // Takes the next complete output line, if one has arrived.
  bool take_line(std::string& line);
  // Standard error seen so far (the last few kilobytes).
  const std::string& error_text() const { return error_; }
  // True once the engine's output has ended (it exited or closed it).
  bool output_closed() const { return out_ < 0; }

  // Sends "quit" and waits up to the limit for the process to end; kills it
  // otherwise. Returns false if it had to be killed.
  bool quit(std::chrono::milliseconds limit);
  void kill_now();
  pid_t pid() const { return pid_; }
  // Over all threads of the process so far: the time on a processor and the
  // time runnable but waiting for one. Zero once it ended.
  struct SchedulerTimes {
    double run_ms = 0, wait_ms = 0;
  };
  SchedulerTimes scheduler_times() const;
  static SchedulerTimes thread_times(const std::string& schedstat_path);
  // "exit status N", "killed by signal N (name)" or "running".
  std::string exit_text();

  // Waits until one of the engines has a line or ends its output, or the
  // deadline passes; reads whatever has arrived on all of them.
  static void wait_any(EngineProcess* const* engines, int count, Clock::time_point deadline);

 private:
  void read_output();
  void read_errors();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string partial_, error_;
  std::deque<std::string> lines_;
};

// The same figures for the calling thread.
EngineProcess::SchedulerTimes calling_thread_times();

}  // namespace marvolt::referee
