#include "frontend/debug_log.h"

#include <cstdlib>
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
      log_->pubsync();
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
    if (last_logged == '\n') log_->sputn(prefix, 3);
    log_->sputc(c);
    last_logged = static_cast<unsigned char>(c);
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
    set_buffer(std::cin, &log.in);
    set_buffer(std::cout, &log.out);
  } else if (file_name.empty() && log.file.is_open()) {
    log.stop();
  }
}

}  // namespace marvolt
