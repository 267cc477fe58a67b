// A condition that ends the engine (a file it cannot use, memory or threads
// it cannot have). Raised on the command thread, or caught where a search
// thread runs and recorded with its engine for the command thread to act on.
// The message is printed as the process ends, on standard error or output;
// an empty one was printed already.
#pragma once

#include <stdexcept>
#include <string>

namespace marvolt {

struct FatalError : std::runtime_error {
  FatalError(const std::string& message, bool to_standard_error)
      : std::runtime_error(message), to_standard_error(to_standard_error) {}
  bool to_standard_error;
};

}  // namespace marvolt
