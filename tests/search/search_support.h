// Helpers of the search tests: an engine of a chosen size whose output is
// captured, and a search run from a FEN whose output is returned.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/kpk.h"
#include "search/engine.h"

namespace marvolt::test {

// The evaluation's start-up tables, once.
inline void init_evaluation_tables() {
  init_kpk_bitbase();
  init_endgames();
}

// An engine with its threads, whose output lines are kept.
class TestEngine {
 public:
  explicit TestEngine(int threads = 1, EngineServices services = {}) {
    init_evaluation_tables();
    services.output = [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      text_ += text + "\n";
    };
    engine_ = std::make_unique<Engine>(std::move(services));
    engine_->options.threads = threads;
    engine_->start_up();
  }

  Engine& operator*() { return *engine_; }
  Engine* operator->() { return engine_.get(); }

  void use_threads(int n) {
    engine_->options.threads = n;
    engine_->threads_changed();
  }
  bool main_thread_searching() const { return engine_->pool.threads.front()->is_searching(); }

  // What the engine printed since the last call.
  std::string take_output() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    text.swap(text_);
    return text;
  }

  // Starts a search, runs `during` while it may still be running, waits for
  // the bestmove and returns everything printed.
  std::string run_search(const std::string& fen, SearchLimits limits, bool ponder = false,
                         const std::function<void()>& during = {}, bool chess960 = false) {
    auto history = std::make_unique<StateHistory>(1);
    Position pos;
    pos.set_from_fen(fen, chess960, &history->back(), nullptr);
    take_output();
    limits.start_time = engine_->now();
    engine_->start_thinking(pos, std::move(history), limits, ponder);
    if (during) during();
    engine_->pool.wait_for_search_finished();
    return take_output();
  }

 private:
  std::mutex mutex_;
  std::string text_;
  std::unique_ptr<Engine> engine_;
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) lines.push_back(line);
  return lines;
}

inline int count_prefix(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : lines_of(text)) n += line.rfind(prefix, 0) == 0;
  return n;
}

// The lines of a search without what depends on the speed of the machine:
// times, speeds and the table's fill, and the lines printed only after a
// few seconds.
inline std::vector<std::string> timeless_lines(const std::string& text) {
  static const std::regex timing(" (time|nps|hashfull) [0-9]+");
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(text))
    if (line.find(" currmove ") == std::string::npos) lines.push_back(std::regex_replace(line, timing, ""));
  return lines;
}

}  // namespace marvolt::test
