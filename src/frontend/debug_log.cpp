#include "frontend/debug_log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "platform/output.h"

namespace marvolt {

namespace {

// Both directions share one line-start state so that every log line gets
// exactly one prefix. The command thread reads while a search thread writes:
// log_lock guards the file and that state. Lines written come whole under
// output_lock; a line read is logged once it is complete, also under
// output_lock, so that it never lands inside a line being written.
std::mutex log_lock;
int last_logged = '\n';
// Set at the first write to the log that fails (a full disk): it is said
// once on standard error, nothing more is written to the log, and the exit
// status reports it as it does a failed write to standard output.
bool log_failed = false;
std::string log_name;

// Caller holds log_lock. Standard error's own buffer, not the stream: the
// stream would flush standard output first, which logs and takes log_lock.
void note_log_failure() {
  if (log_failed) return;
  log_failed = true;
  const std::string message = "Unable to write debug log file " + log_name + "\n";
  std::cerr.rdbuf()->sputn(message.data(), std::streamsize(message.size()));
}

// Passes characters between the console and the program unchanged and
// copies each one to the log file.
class Tie : public std::streambuf {
 public:
  Tie(std::streambuf* console, std::streambuf* log) : console_(console), log_(log) {}

  std::streambuf* console() const { return console_; }

  // The part of an input line not yet logged (input ending without a newline).
  void log_pending_input() {
    if (pending_.empty()) return;
    std::lock_guard<std::mutex> output(output_lock);
    std::lock_guard<std::mutex> lock(log_lock);
    for (char c : pending_) log_char(c, ">> ");
    pending_.clear();
  }

 protected:
  int sync() override {
    {
      std::lock_guard<std::mutex> lock(log_lock);
      if (!log_failed && log_->pubsync() == -1) note_log_failure();
    }
    return console_->pubsync();
  }
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);  // a flush request, not a character
    c = console_->sputc(char(c));
    if (c == traits_type::eof()) return c;  // nothing passed, nothing to copy
    std::lock_guard<std::mutex> lock(log_lock);
    log_char(char(c), "<< ");
    return c;
  }
  int underflow() override { return console_->sgetc(); }
  int uflow() override {
    int c = console_->sbumpc();
    if (c == traits_type::eof()) {
      log_pending_input();
      return c;
    }
    pending_ += char(c);
    if (c == '\n') log_pending_input();
    return c;
  }

 private:
  // Caller holds log_lock.
  void log_char(char c, const char* prefix) {
    if (log_failed) return;
    bool written = last_logged != '\n' || log_->sputn(prefix, 3) == 3;
    written = written && log_->sputc(c) != traits_type::eof();
    last_logged = static_cast<unsigned char>(c);
    if (!written) note_log_failure();
  }

  std::streambuf* console_;
  std::streambuf* log_;
  std::string pending_;
};

// Changing a stream's buffer clears its state: a write that failed before
// must stay on record for the exit status.
void set_buffer(std::ios& stream, std::streambuf* buffer) {
  std::ios::iostate state = stream.rdstate();
  stream.rdbuf(buffer);
  stream.setstate(state);
}

struct DebugLog {
  std::ofstream file;
  Tie in{std::cin.rdbuf(), file.rdbuf()};
  Tie out{std::cout.rdbuf(), file.rdbuf()};

  void stop() {
    in.log_pending_input();
    set_buffer(std::cout, out.console());
    set_buffer(std::cin, in.console());
    file.close();  // writes what is still buffered
    std::lock_guard<std::mutex> lock(log_lock);
    if (file.fail()) note_log_failure();
  }
  // An exit that skips the normal shutdown must not leave the console
  // streams pointing at destroyed buffers.
  ~DebugLog() {
    if (file.is_open()) stop();
  }
};

// Only a regular file, or a name that is not taken yet, can be a log:
// opening a FIFO would block the command loop until another process read
// from it, and a device takes writes nobody can read back. A name with a
// NUL byte would be cut short by the system calls and name some other file.
bool may_be_log_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

}  // namespace

bool debug_log_intact() {
  std::lock_guard<std::mutex> lock(log_lock);
  return !log_failed;
}

void start_debug_log(const std::string& file_name) {
  static DebugLog log;
  if (!file_name.empty() && !log.file.is_open()) {
    if (may_be_log_file(file_name)) log.file.open(file_name, std::ios::out | std::ios::trunc);
    if (!log.file.is_open()) {
      std::cerr << "Unable to open debug log file " << file_name << std::endl;
      std::exit(EXIT_FAILURE);
    }
    {
      std::lock_guard<std::mutex> lock(log_lock);
      log_name = file_name;
    }
    set_buffer(std::cin, &log.in);
    set_buffer(std::cout, &log.out);
  } else if (file_name.empty() && log.file.is_open()) {
    log.stop();
  }
}

}  // namespace marvolt
