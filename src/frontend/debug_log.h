// The debug log: a copy of every line read (prefixed ">> ") and written to
// standard output (prefixed "<< ") in one file. Lines read are logged by the
// command loop as it takes them; lines written as they pass through the
// tie it puts on standard output while the log is open.
#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>

namespace marvolt {

class DebugLog {
 public:
  DebugLog();
  ~DebugLog();
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // Starts logging to the named file (truncating it, or creating it), or
  // stops with an empty name. A second name while a log is open is ignored.
  // A file that cannot be opened, or is no regular file (a FIFO, a device),
  // throws FatalError: the engine ends with status 1.
  void start(const std::string& file_name);
  void stop();
  // A line read, without its line end; `complete` is false for input that
  // ended without one.
  void log_input(const std::string& line, bool complete);

  // False once a write to the log has failed (a full disk); the failure is
  // said on standard error when it happens, and the exit status says so.
  bool intact() const;

 private:
  class Tie;
  void log_char(char c, const char* prefix);
  void note_failure();

  // The command thread reads while a search thread writes: lock_ guards the
  // file and the line-start state, which both directions share so that every
  // log line gets exactly one prefix.
  mutable std::mutex lock_;
  int last_logged_ = '\n';
  // Set at the first write to the log that fails (a full disk): it is said
  // once on standard error, nothing more is written to the log, and the exit
  // status reports it as it does a failed write to standard output.
  bool failed_ = false;
  std::string name_;
  std::ofstream file_;
  std::unique_ptr<Tie> out_;
};

}  // namespace marvolt
