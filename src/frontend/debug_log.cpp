#include "frontend/debug_log.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>

namespace marvolt {

namespace {

// Both directions share one line-start state so that every log line gets
// exactly one prefix. Atomic because the command thread reads while a search
// thread writes.
std::atomic<int> last_logged{'\n'};

// Passes characters between the console and the program unchanged and
// copies each one to the log file.
class Tie : public std::streambuf {
 public:
  Tie(std::streambuf* console, std::streambuf* log) : console_(console), log_(log) {}

  std::streambuf* console() const { return console_; }

 protected:
  int sync() override { return log_->pubsync(), console_->pubsync(); }
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);  // a flush request, not a character
    return log_char(console_->sputc(char(c)), "<< ");
  }
  int underflow() override { return console_->sgetc(); }
  int uflow() override { return log_char(console_->sbumpc(), ">> "); }

 private:
  int log_char(int c, const char* prefix) {
    if (c == traits_type::eof()) return c;  // nothing passed, nothing to copy
    if (last_logged == '\n') log_->sputn(prefix, 3);
    log_->sputc(char(c));
    last_logged = c;
    return c;
  }

  std::streambuf* console_;
  std::streambuf* log_;
};

struct DebugLog {
  std::ofstream file;
  Tie in{std::cin.rdbuf(), file.rdbuf()};
  Tie out{std::cout.rdbuf(), file.rdbuf()};

  void stop() {
    std::cout.rdbuf(out.console());
    std::cin.rdbuf(in.console());
    file.close();
  }
  // An exit that skips the normal shutdown must not leave the console
  // streams pointing at destroyed buffers.
  ~DebugLog() {
    if (file.is_open()) stop();
  }
};

}  // namespace

void start_debug_log(const std::string& file_name) {
  static DebugLog log;
  if (!file_name.empty() && !log.file.is_open()) {
    log.file.open(file_name, std::ios::out | std::ios::trunc);
    if (!log.file.is_open()) {
      std::cerr << "Unable to open debug log file " << file_name << std::endl;
      std::exit(EXIT_FAILURE);
    }
    std::cin.rdbuf(&log.in);
    std::cout.rdbuf(&log.out);
  } else if (file_name.empty() && log.file.is_open()) {
    log.stop();
  }
}

}  // namespace marvolt
