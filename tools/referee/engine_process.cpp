#include "engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace marvolt::referee {

bool EngineProcess::start(const std::string& command, int engine_nice) {
  // Close-on-exec, so that engines started by other games at the same time
  // do not inherit these pipes and keep them open after this engine died.
  int to_child[2], from_child[2], errors[2];
  if (pipe2(to_child, O_CLOEXEC)) return false;
  if (pipe2(from_child, O_CLOEXEC) || pipe2(errors, O_CLOEXEC)) return false;
  const std::string shell_command = "exec " + command;  // built before fork: the child must not allocate
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // The engine runs at the priority the referee was started with, whatever
    // its game thread raised itself to, and in a session of its own: where
    // the kernel shares the processors between sessions (autogroups), the
    // engines of a match would otherwise share one session's part of a busy
    // machine with each other and with the referee.
    setpriority(PRIO_PROCESS, 0, engine_nice);
    setsid();
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    dup2(errors[1], 2);
    execl("/bin/sh", "sh", "-c", shell_command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  close(errors[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  err_ = errors[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
  return true;
}

void EngineProcess::send(const std::string& line) {
  if (in_ < 0) return;
  std::string text = line + "\n";
  // A dead engine makes the write fail; reading its output notices.
  if (write(in_, text.data(), text.size()) < 0) {
  }
}

namespace {

// Reads what a non-blocking pipe holds; closes it at its end.
void drain(int& fd, std::string& into) {
  char chunk[8192];
  while (fd >= 0) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, std::size_t(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    close(fd);
    fd = -1;
  }
}

}  // namespace

void EngineProcess::read_output() {
  drain(out_, partial_);
  for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
    std::string line = partial_.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    partial_.erase(0, nl + 1);
  }
}

void EngineProcess::read_errors() {
  drain(err_, error_);
  if (error_.size() > 8192) error_.erase(0, error_.size() - 8192);
}

bool EngineProcess::take_line(std::string& line) {
  if (lines_.empty()) read_output();
  if (lines_.empty()) return false;
  line = std::move(lines_.front());
  lines_.pop_front();
  return true;
}

void EngineProcess::wait_any(EngineProcess* const* engines, int count, Clock::time_point deadline) {
  while (true) {
    pollfd fds[8];
    int n = 0;
    for (int i = 0; i < count; ++i) {
      EngineProcess& e = *engines[i];
      if (!e.lines_.empty()) return;
      if (e.out_ >= 0) fds[n++] = {e.out_, POLLIN, 0};
      if (e.err_ >= 0) fds[n++] = {e.err_, POLLIN, 0};
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || n == 0) return;
    if (poll(fds, nfds_t(n), int(std::min<long long>(left, 1000))) <= 0) continue;
    bool progress = false;
    for (int i = 0; i < count; ++i) {
      EngineProcess& e = *engines[i];
      bool was_open = e.out_ >= 0;
      e.read_errors();
      e.read_output();
      progress |= !e.lines_.empty() || (was_open && e.out_ < 0);
    }
    if (progress) return;
  }
}

bool EngineProcess::quit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return true;
  send("quit");
  if (in_ >= 0) close(in_);
  in_ = -1;
  auto deadline = Clock::now() + limit;
  while (!reaped_ && Clock::now() < deadline) {
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool clean = reaped_;
  kill_now();
  return clean;
}

void EngineProcess::kill_now() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  for (int* fd : {&in_, &out_, &err_})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

EngineProcess::SchedulerTimes EngineProcess::scheduler_times() const {
  // Per thread: nanoseconds on a processor, nanoseconds runnable but waiting
  // for one, time slices.
  SchedulerTimes t;
  if (pid_ <= 0 || reaped_) return t;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
    SchedulerTimes one = thread_times(task.path() / "schedstat");
    t.run_ms += one.run_ms;
    t.wait_ms += one.wait_ms;
  }
  return t;
}

EngineProcess::SchedulerTimes EngineProcess::thread_times(const std::string& schedstat_path) {
  SchedulerTimes t;
  std::ifstream in(schedstat_path);
  double run = 0, wait = 0;
  if (in >> run >> wait) {
    t.run_ms = run / 1e6;
    t.wait_ms = wait / 1e6;
  }
  return t;
}

EngineProcess::SchedulerTimes calling_thread_times() { return EngineProcess::thread_times("/proc/thread-self/schedstat"); }

std::string EngineProcess::exit_text() {
  if (pid_ <= 0) return "not started";
  if (!reaped_) {
    // The output just closed: give the process a moment to finish exiting.
    for (int i = 0; i < 100 && !reaped_; ++i) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped_) return "running";
  }
  if (WIFSIGNALED(status_))
    return "killed by signal " + std::to_string(WTERMSIG(status_)) + " (" + strsignal(WTERMSIG(status_)) + ")";
  return "exit status " + std::to_string(WEXITSTATUS(status_));
}

}  // namespace marvolt::referee
