// The built engine as a child process on two pipes, driven the way a GUI
// does: write lines, wait for answers. Every wait has a generous deadline,
// so that a hung engine fails the test instead of blocking it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marvolt::test {

using namespace std::chrono_literals;

class EngineProcess {
 public:
  // Standard error is merged into the output. A non-zero address-space limit
  // (bytes) is set in the child before the engine starts; the arguments
  // follow the program name.
  explicit EngineProcess(std::size_t address_space_limit = 0, const std::vector<std::string>& arguments = {});
  explicit EngineProcess(const std::vector<std::string>& arguments) : EngineProcess(0, arguments) {}
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Writes the bytes as they are, reading output meanwhile so that neither
  // side blocks the other. False once the engine no longer reads.
  bool send(std::string_view bytes);
  void close_input();

  // Waits until the output holds `count` lines beginning with `prefix`.
  bool wait_for_lines(std::string_view prefix, std::size_t count = 1,
                      std::chrono::milliseconds timeout = 20s);
  std::size_t count_lines(std::string_view prefix) const;

  // The exit status, 128 + signal number after a signal, or -1 when the
  // engine had not ended by the deadline (it is then killed).
  int wait_for_exit(std::chrono::milliseconds timeout = 20s);

  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  // Moves whatever output is available into output_, waiting at most
  // `wait` for some; false at the end of the output.
  bool read_some(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int to_engine_ = -1;
  int from_engine_ = -1;
  std::string output_;
};

}  // namespace marvolt::test
