// Helpers of the search tests: a thread pool of a chosen size and a search
// run from a FEN whose standard output is returned.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/kpk.h"
#include "search/commands.h"
#include "search/options.h"
#include "search/thread.h"
#include "search/timeman.h"

namespace marvolt::test {

// The evaluation's start-up tables, once.
inline void init_evaluation_tables() {
  static const bool done = [] {
    init_kpk_bitbase();
    init_endgames();
    return true;
  }();
  (void)done;
}

inline void use_threads(int n) {
  if (thread_pool.size() == std::size_t(n)) return;
  search_options.threads = n;
  thread_pool.set_thread_count(std::size_t(n));
}

inline bool main_thread_searching() {
  MainThread* m = thread_pool.main();
  std::lock_guard<std::mutex> lock(m->mutex);
  return m->searching;
}

// Starts a search, runs `during` while it may still be running, waits for
// the bestmove and returns everything printed.
inline std::string run_search(const std::string& fen, SearchLimits limits, bool ponder = false,
                              const std::function<void()>& during = {}) {
  auto history = std::make_unique<StateHistory>(1);
  Position pos;
  pos.set_from_fen(fen, false, &history->back(), nullptr);
  testing::internal::CaptureStdout();
  limits.start_time = now_ms();
  start_thinking(pos, std::move(history), limits, ponder);
  if (during) during();
  thread_pool.wait_for_search_finished();
  return testing::internal::GetCapturedStdout();
}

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

}  // namespace marvolt::test
