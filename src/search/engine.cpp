// The engine object: its clock, its fatal path and the search's side of the
// commands ("go", "stop", "ponderhit", "ucinewgame", "quit" and the search
// options). Option handlers store the new value in options first, then call
// the action.
#include "search/engine.h"

#include <atomic>
#include <string>

#include "board/notation.h"
#include "board/perft.h"
#include "platform/output.h"
#include "platform/system.h"

namespace marvolt {

OutputSink standard_output_sink() {
  return [](const std::string& text) { sync_println(text); };
}

Engine::Engine(EngineServices services)
    : services_(std::move(services)), output_(services_.output ? services_.output : standard_output_sink()) {
  if (!services_.clock) services_.clock = [] { return now_ms(); };
}

Engine::~Engine() {
  stop_thinking();
  pool.set_thread_count(0);
}

std::int64_t Engine::now() const {
  // A clock that steps back (a wall clock set back, a drifting clock of a
  // worker) reads as the latest time seen, so that no time runs backwards.
  const std::int64_t reading = services_.clock();
  std::int64_t latest = latest_time_.load(std::memory_order_relaxed);
  while (reading > latest && !latest_time_.compare_exchange_weak(latest, reading, std::memory_order_relaxed)) {
  }
  return reading > latest ? reading : latest;
}

std::int64_t Engine::elapsed() const {
  if (limits.nodes_as_time) return std::int64_t(pool.nodes_searched());
  return time.elapsed_since_start(now());
}

void Engine::fail(const FatalError& error) {
  {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (failure_) return;
    failure_ = std::make_unique<FatalError>(error);
  }
  failed_.store(true, std::memory_order_release);
  pool.stop = true;
  pool.stop_requested = true;
  if (services_.on_failure) services_.on_failure();
}

void Engine::start_up() {
  pool.set_thread_count(std::size_t(options.threads));
  pool.clear_search_state();
}

void Engine::shut_down() { pool.set_thread_count(0); }

void Engine::start_thinking(Position& pos, std::unique_ptr<StateHistory> history, const SearchLimits& limits,
                            bool ponder_mode) {
  pool.start_search(pos, std::move(history), limits, ponder_mode);
}

std::uint64_t Engine::perft_with_divide(Position& pos, int depth, const std::atomic<bool>* stop) {
  const bool chess960 = pos.chess960();
  return perft(pos, depth, stop, [this, chess960](Move move, std::uint64_t count) {
    print(move_text(move, chess960) + ": " + std::to_string(count));
  });
}

void Engine::stop_thinking() {
  pool.stop_requested = true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!pool.threads.empty()) pool.main()->wake_waiting_search();
}

void Engine::quit_thinking() {
  // The limits belong to the running search: "go" on this same thread set them.
  if (search_running() && limits.perft_depth > 0) return;
  stop_thinking();
}

void Engine::finish_search() {
  if (!search_running()) return;
  stop_thinking();
  pool.wait_for_search_finished();
}

void Engine::ponder_hit() {
  pool.main()->ponder = false;
  pool.main()->wake_waiting_search();
}

void Engine::new_game() {
  finish_search();
  pool.clear_search_state();
}

void Engine::threads_changed() {
  finish_search();
  pool.set_thread_count(std::size_t(options.threads));
}

void Engine::hash_changed() {
  finish_search();
  table.set_size_mb(options.hash_mb);
}

}  // namespace marvolt
