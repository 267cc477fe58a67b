// The built engine as a child process, driven the way a GUI does: write
// bytes, wait for answers. Standard error is merged into the output, which
// is kept whole for the checks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "uci/engine_process.h"

namespace marvolt::test {

using namespace std::chrono_literals;

class EngineProcess : public tools::EngineProcess {
 public:
  // A non-zero address-space limit (bytes) is set in the child before the
  // engine starts; the arguments follow the program name.
  explicit EngineProcess(std::size_t address_space_limit = 0, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{MARVOLT_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    tools::ProcessOptions options;
    options.address_space_limit = address_space_limit;
    options.merge_errors = true;
    options.keep_output = true;
    start(argv, options);
  }
  explicit EngineProcess(const std::vector<std::string>& arguments) : EngineProcess(0, arguments) {}
};

}  // namespace marvolt::test
