// Collects what the engine writes to standard output while it is alive.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace marvolt::test {

class CapturedOutput {
 public:
  // buffer_ is declared before saved_, so it already exists when its stream buffer is handed to
  // std::cout. Swapping the two fields would break that.
  CapturedOutput() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CapturedOutput() { std::cout.rdbuf(saved_); }
  CapturedOutput(const CapturedOutput&) = delete;
  // A copy would put the old stream buffer back a second time.
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string text() const { return buffer_.str(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream is(buffer_.str());
    for (std::string line; std::getline(is, line);) out.push_back(line);
    return out;
  }

 private:
  std::ostringstream buffer_;
  std::streambuf* saved_;
};

}  // namespace marvolt::test
