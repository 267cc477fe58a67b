#include "uci/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace marvolt::tools {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t KeptErrorBytes = 8192;
// Read from a pipe at one time: a writer as fast as the reader would
// otherwise keep it reading without end.
constexpr std::size_t ReadBytesAtOnce = 1 << 20;
// How long a process group may take to empty after its first process ended
// by itself, before the rest count as left behind.
constexpr auto GroupGrace = 500ms;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<long long>(left, 0, 1000000));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what a non-blocking pipe holds, up to ReadBytesAtOnce; closes it at
// its end.
void drain(int& fd, std::string& into) {
  char chunk[65536];
  for (std::size_t got = 0; fd >= 0 && got < ReadBytesAtOnce;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, std::size_t(n));
      got += std::size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    close_fd(fd);
  }
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The running processes of process group `group` other than `leader`, from
// the process table.
int group_members_besides(pid_t group, pid_t leader) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::atoll(name.c_str()) == leader) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (command) state ppid pgrp ...": the command may hold anything.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long long parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %lld %lld", &state, &parent, &pgrp) == 3 && pgrp == group &&
        state != 'Z' && state != 'X')
      ++count;
  }
  return count;
}

}  // namespace

EngineProcess::~EngineProcess() {
  close_input();
  if (pid_ > 0 && !reaped_) wait_for_exit(5s);
  kill_now();
}

bool EngineProcess::start(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty() || pid_ > 0) return false;
  // A write to a process that has ended must fail, not end the caller.
  ::signal(SIGPIPE, SIG_IGN);
  // Built before the fork: the child may not allocate.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Close-on-exec, so that processes started by other threads at the same
  // time do not inherit these pipes and keep them open after this one ended.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || (!options.merge_errors && ::pipe2(err, O_CLOEXEC))) {
    close_all();
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (options.nice) ::setpriority(PRIO_PROCESS, 0, *options.nice);
    if (options.own_session) ::setsid();
    if (options.address_space_limit) {
      rlimit limit{options.address_space_limit, options.address_space_limit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::signal(SIGXFSZ, SIG_DFL);  // the caller's way with file size limits is not the engine's
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(options.merge_errors ? out[1] : err[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (pid < 0) {
    close_all();
    return false;
  }
  pid_ = pid;
  reaped_ = killed_ = false;
  outliving_ = 0;
  own_group_ = options.own_session;
  max_line_ = options.max_line_bytes;
  overlong_lines_ = 0;
  dropping_ = false;
  keep_output_ = options.keep_output;
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  for (int fd : {in_, out_, err_})
    if (fd >= 0) set_nonblocking(fd);
  return true;
}

bool EngineProcess::start_shell(const std::string& command, const ProcessOptions& options) {
  return start({"/bin/sh", "-c", "exec " + command}, options);
}

bool EngineProcess::send(std::string_view bytes) {
  const Clock::time_point deadline = Clock::now() + 60s;
  while (!bytes.empty()) {
    if (in_ < 0 || Clock::now() > deadline) return false;
    pollfd fds[3] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 3, remaining_ms(deadline)) < 0 && errno != EINTR) return false;
    if (fds[1].revents || fds[2].revents) read_available();
    if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    if (fds[0].revents & POLLOUT) {
      ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) bytes.remove_prefix(std::size_t(n));
    }
  }
  return true;
}

bool EngineProcess::send_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  return send(text);
}

void EngineProcess::close_input() { close_fd(in_); }

void EngineProcess::split_lines() {
  std::size_t start = 0;
  for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
    if (dropping_) {  // the end of an overlong line, counted when it began
      dropping_ = false;
      continue;
    }
    std::size_t end = nl > start && partial_[nl - 1] == '\r' ? nl - 1 : nl;
    if (max_line_ && end - start > max_line_) ++overlong_lines_;
    else lines_.emplace_back(partial_, start, end - start);
  }
  partial_.erase(0, start);
  if (!dropping_ && max_line_ && partial_.size() > max_line_) {
    ++overlong_lines_;
    dropping_ = true;
  }
  if (dropping_) partial_.clear();
}

bool EngineProcess::read_available() {
  if (err_ >= 0) {
    drain(err_, errors_);
    if (errors_.size() > KeptErrorBytes) errors_.erase(0, errors_.size() - KeptErrorBytes);
  }
  if (out_ >= 0) {
    const std::size_t before = partial_.size();
    drain(out_, partial_);
    if (keep_output_) output_.append(partial_, before, std::string::npos);
    split_lines();
  }
  return out_ >= 0;
}

bool EngineProcess::read_some(std::chrono::milliseconds wait) {
  if (out_ < 0) return false;
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (::poll(fds, 2, int(wait.count())) <= 0) return true;
  return read_available();
}

bool EngineProcess::take_line(std::string& line) {
  if (lines_.empty()) read_available();
  if (lines_.empty()) return false;
  line = std::move(lines_.front());
  lines_.pop_front();
  return true;
}

std::size_t EngineProcess::count_lines(std::string_view prefix) const {
  std::size_t count = 0;
  for (std::size_t start = 0; start < output_.size();) {
    std::size_t end = output_.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    count += std::string_view(output_).substr(start, end - start).substr(0, prefix.size()) == prefix;
    start = end + 1;
  }
  return count;
}

bool EngineProcess::wait_for_lines(std::string_view prefix, std::size_t count, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (count_lines(prefix) < count) {
    if (Clock::now() > deadline) return false;
    if (!read_some(std::chrono::milliseconds(std::min(remaining_ms(deadline), 100))) && count_lines(prefix) < count)
      return false;
  }
  return true;
}

void EngineProcess::collect(bool block) {
  if (pid_ <= 0 || reaped_) return;
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0) {
    if (errno == EINTR) continue;
    // Reaped elsewhere (SIGCHLD ignored): gone, with no status to tell.
    if (errno == ECHILD) reaped_ = true;
    return;
  }
  if (info.si_pid != pid_) return;
  if (own_group_) {
    // What an engine that ended by itself left running is worth knowing;
    // a moment first for processes that are ending with it.
    if (!killed_) {
      const Clock::time_point until = Clock::now() + GroupGrace;
      while ((outliving_ = group_members_besides(pid_, pid_)) && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    }
    ::kill(-pid_, SIGKILL);
  }
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done == pid_) status_ = status;
  reaped_ = true;
}

int EngineProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!reaped_) {
    // A process blocked on a full pipe would never end.
    if (!read_some(10ms)) std::this_thread::sleep_for(10ms);
    collect(false);
    if (!reaped_ && Clock::now() > deadline) {
      kill_now();
      return -1;
    }
  }
  // The rest of the output, up to the end of the pipe (which a process it
  // started may hold open), within the same deadline.
  while (read_some(100ms) && Clock::now() < deadline) {
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : -1;
}

bool EngineProcess::quit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return true;
  send_line("quit");
  close_input();
  const bool clean = wait_for_exit(limit) != -1;
  kill_now();
  return clean;
}

void EngineProcess::kill_now() {
  if (pid_ > 0 && !reaped_) {
    killed_ = true;
    ::kill(pid_, SIGKILL);
    collect(true);
  }
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

std::string EngineProcess::exit_text() {
  if (pid_ <= 0) return "not started";
  if (!reaped_) {
    // The output just closed: give the process a moment to finish exiting.
    for (int i = 0; i < 100 && !reaped_; ++i) {
      collect(false);
      if (!reaped_) std::this_thread::sleep_for(10ms);
    }
    if (!reaped_) return "running";
  }
  if (WIFSIGNALED(status_))
    return "killed by signal " + std::to_string(WTERMSIG(status_)) + " (" + strsignal(WTERMSIG(status_)) + ")";
  return "exit status " + std::to_string(WEXITSTATUS(status_));
}

namespace {

// Per thread: nanoseconds on a processor, nanoseconds runnable but waiting
// for one, time slices.
EngineProcess::SchedulerTimes thread_times(const std::filesystem::path& schedstat) {
  EngineProcess::SchedulerTimes t;
  std::ifstream in(schedstat);
  double run = 0, wait = 0;
  if (in >> run >> wait) {
    t.run_ms = run / 1e6;
    t.wait_ms = wait / 1e6;
  }
  return t;
}

}  // namespace

EngineProcess::SchedulerTimes EngineProcess::scheduler_times() const {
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

EngineProcess::SchedulerTimes EngineProcess::calling_thread_times() {
  return thread_times("/proc/thread-self/schedstat");
}

void EngineProcess::wait_any(EngineProcess* const* processes, int count, Clock::time_point deadline) {
  std::vector<pollfd> fds;
  while (true) {
    fds.clear();
    for (int i = 0; i < count; ++i) {
      EngineProcess& e = *processes[i];
      if (!e.lines_.empty()) return;
      if (e.out_ >= 0) fds.push_back({e.out_, POLLIN, 0});
      if (e.err_ >= 0) fds.push_back({e.err_, POLLIN, 0});
    }
    if (remaining_ms(deadline) <= 0 || fds.empty()) return;
    if (::poll(fds.data(), nfds_t(fds.size()), std::min(remaining_ms(deadline), 1000)) <= 0) continue;
    bool progress = false;
    for (int i = 0; i < count; ++i) {
      EngineProcess& e = *processes[i];
      const bool was_open = e.out_ >= 0;
      const std::size_t overlong = e.overlong_lines_;
      e.read_available();
      progress |= !e.lines_.empty() || (was_open && e.out_ < 0) || e.overlong_lines_ != overlong;
    }
    if (progress) return;
  }
}

}  // namespace marvolt::tools
