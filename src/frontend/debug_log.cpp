#include "frontend/debug_log.h"

#include <filesystem>
#include <iostream>

#include "platform/output.h"
#include "search/engine.h"

namespace marvolt {

// Passes characters to the console unchanged and copies each one to the log.
class DebugLog::Tie : public std::streambuf {
 public:
  Tie(DebugLog& log, std::streambuf* console) : log_(log), console_(console) {}
  std::streambuf* console() const { return console_; }

 protected:
  int sync() override {
    {
      std::lock_guard<std::mutex> lock(log_.lock_);
      if (!log_.failed_ && log_.file_.rdbuf()->pubsync() == -1) log_.note_failure();
    }
    return console_->pubsync();
  }
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);  // a flush request, not a character
    c = console_->sputc(char(c));
    if (c == traits_type::eof()) return c;  // nothing passed, nothing to copy
    std::lock_guard<std::mutex> lock(log_.lock_);
    log_.log_char(char(c), "<< ");
    return c;
  }

 private:
  DebugLog& log_;
  std::streambuf* console_;
};

namespace {

// Changing a stream's buffer clears its state: a write that failed before
// must stay on record for the exit status.
void set_buffer(std::ios& stream, std::streambuf* buffer) {
  std::ios::iostate state = stream.rdstate();
  stream.rdbuf(buffer);
  stream.setstate(state);
}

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

DebugLog::DebugLog() = default;

// An end that skips the normal shutdown must not leave standard output
// pointing at a destroyed buffer.
DebugLog::~DebugLog() { stop(); }

// Caller holds lock_. Standard error's own buffer, not the stream: the
// stream would flush standard output first, which logs and takes lock_.
void DebugLog::note_failure() {
  if (failed_) return;
  failed_ = true;
  const std::string message = "Unable to write debug log file " + name_ + "\n";
  std::cerr.rdbuf()->sputn(message.data(), std::streamsize(message.size()));
}

// Caller holds lock_.
void DebugLog::log_char(char c, const char* prefix) {
  if (failed_) return;
  std::streambuf* log = file_.rdbuf();
  bool written = last_logged_ != '\n' || log->sputn(prefix, 3) == 3;
  written = written && log->sputc(c) != std::char_traits<char>::eof();
  last_logged_ = static_cast<unsigned char>(c);
  if (!written) note_failure();
}

bool DebugLog::intact() const {
  std::lock_guard<std::mutex> lock(lock_);
  return !failed_;
}

void DebugLog::log_input(const std::string& line, bool complete) {
  if (!out_) return;
  // Under output_lock, so that it never lands inside a line being written.
  std::lock_guard<std::mutex> output(output_lock);
  std::lock_guard<std::mutex> lock(lock_);
  for (char c : line) log_char(c, ">> ");
  if (complete) log_char('\n', ">> ");
}

void DebugLog::start(const std::string& file_name) {
  if (file_name.empty()) {
    stop();
    return;
  }
  if (out_) return;
  if (may_be_log_file(file_name)) file_.open(file_name, std::ios::out | std::ios::trunc);
  if (!file_.is_open()) throw FatalError("Unable to open debug log file " + file_name, true);
  {
    std::lock_guard<std::mutex> lock(lock_);
    name_ = file_name;
  }
  std::lock_guard<std::mutex> output(output_lock);
  out_ = std::make_unique<Tie>(*this, std::cout.rdbuf());
  set_buffer(std::cout, out_.get());
}

void DebugLog::stop() {
  if (!out_) return;
  {
    std::lock_guard<std::mutex> output(output_lock);
    set_buffer(std::cout, out_->console());
  }
  file_.close();  // writes what is still buffered
  out_.reset();
  std::lock_guard<std::mutex> lock(lock_);
  if (file_.fail()) note_failure();
}

}  // namespace marvolt
