/*
 * Starts the engine with fork and exec on two pipes and drives it from the calling thread. Both
 * parent ends are non-blocking, and read_some gathers the engine's output in output_. Sending and
 * both waits keep calling it, so a full pipe does not stall the engine while a test waits. Lines
 * are counted in that text, which is never cleared, so a count covers the whole life of the
 * process.
 */
#include "engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace marvolt::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait for ever".
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

}  // namespace

EngineProcess::EngineProcess(std::size_t address_space_limit, const std::vector<std::string>& arguments) {
  // A write to an engine that has ended must fail, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  // Built before the fork: the child may not allocate.
  std::vector<char*> argv{const_cast<char*>(MARVOLT_BINARY)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int in[2], out[2];
  // On failure the pid and both descriptors stay -1, so send returns false and wait_for_exit
  // returns -1.
  if (::pipe(in) != 0) return;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (address_space_limit) {
      rlimit limit{address_space_limit, address_space_limit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(MARVOLT_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The child closed its copy of this end; otherwise close_input could not give the engine an end
  // of input.
  to_engine_ = in[1];
  from_engine_ = out[0];
  if (pid_ < 0) {
    close_input();
    ::close(from_engine_);
    from_engine_ = -1;
    return;
  }
  ::fcntl(to_engine_, F_SETFL, ::fcntl(to_engine_, F_GETFL) | O_NONBLOCK);
  ::fcntl(from_engine_, F_SETFL, ::fcntl(from_engine_, F_GETFL) | O_NONBLOCK);
}

EngineProcess::~EngineProcess() {
  close_input();
  wait_for_exit(5s);
  if (from_engine_ >= 0) ::close(from_engine_);
}

bool EngineProcess::send(std::string_view bytes) {
  const Clock::time_point deadline = Clock::now() + 60s;
  while (!bytes.empty()) {
    if (to_engine_ < 0 || Clock::now() > deadline) return false;
    pollfd fds[2] = {{to_engine_, POLLOUT, 0}, {from_engine_, POLLIN, 0}};
    if (::poll(fds, 2, remaining_ms(deadline)) < 0 && errno != EINTR) return false;
    // Hang-up counts as well as data, so the end of the output is noticed here. Once from_engine_
    // is -1, poll skips the entry.
    if (fds[1].revents) read_some(0ms);
    if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    if (fds[0].revents & POLLOUT) {
      ssize_t n = ::write(to_engine_, bytes.data(), bytes.size());
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) bytes.remove_prefix(std::size_t(n));
    }
  }
  return true;
}

void EngineProcess::close_input() {
  if (to_engine_ >= 0) ::close(to_engine_);
  to_engine_ = -1;
}

bool EngineProcess::read_some(std::chrono::milliseconds wait) {
  if (from_engine_ < 0) return false;
  pollfd fd{from_engine_, POLLIN, 0};
  // A timeout is not the end of the output, so it returns true.
  if (::poll(&fd, 1, int(wait.count())) <= 0) return true;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(from_engine_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, std::size_t(n));
    } else if (n == 0) {
      ::close(from_engine_);
      from_engine_ = -1;
      return false;
    } else {
      return errno == EAGAIN || errno == EINTR;
    }
  }
}

std::size_t EngineProcess::count_lines(std::string_view prefix) const {
  std::size_t count = 0;
  for (std::size_t start = 0; start < output_.size();) {
    std::size_t end = output_.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    // The line is cut to the prefix's length before comparing, so a shorter line does not match.
    count += std::string_view(output_).substr(start, end - start).substr(0, prefix.size()) == prefix;
    start = end + 1;
  }
  return count;
}

bool EngineProcess::wait_for_lines(std::string_view prefix, std::size_t count, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (count_lines(prefix) < count) {
    if (Clock::now() > deadline) return false;
    // The count is taken again at the end of the output, because the last read may have brought
    // the awaited line too.
    if (!read_some(std::chrono::milliseconds(std::min(remaining_ms(deadline), 100))) &&
        count_lines(prefix) < count)
      return false;
  }
  return true;
}

int EngineProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  while (true) {
    // An engine blocked on a full pipe would never end.
    if (!read_some(10ms)) ::usleep(10000);
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 || Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
  }
  // The process is reaped, so a later call, such as the destructor's, returns -1 at the top.
  pid_ = -1;
  // The rest of the output, up to the end of the pipe.
  const Clock::time_point drain_deadline = Clock::now() + 5s;
  while (read_some(100ms) && Clock::now() < drain_deadline) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, SIGKILL (9) gives 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace marvolt::test
