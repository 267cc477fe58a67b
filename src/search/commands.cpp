/*
 * Carries out the search commands on the global thread pool and transposition table. new_game,
 * threads_changed and hash_changed first call finish_search, which raises the stop flag, wakes the
 * main thread and waits for it, so that no search is using the threads or the table while they
 * change.
 */
#include "search/commands.h"

#include <atomic>
#include <string>

#include "board/notation.h"
#include "board/perft.h"
#include "platform/output.h"
#include "search/options.h"
#include "search/tt.h"

namespace marvolt {

void search_start_up() {
  thread_pool.set_thread_count(std::size_t(search_options.threads));
  thread_pool.clear_search_state();
}

// Raises no stop flag itself; a search still running has to be told to stop beforehand.
void search_shut_down() { thread_pool.set_thread_count(0); }

void start_thinking(Position& pos, std::unique_ptr<StateHistory> history, const SearchLimits& limits,
                    bool ponder_mode) {
  thread_pool.start_search(pos, std::move(history), limits, ponder_mode);
}

std::uint64_t perft_with_divide(Position& pos, int depth, const std::atomic<bool>* stop) {
  const bool chess960 = pos.chess960();
  return perft(pos, depth, stop, [chess960](Move move, std::uint64_t count) {
    sync_println(move_text(move, chess960) + ": " + std::to_string(count));
  });
}

// The flag is set before the wake-up, so that a main thread woken here finds it already raised.
// Without threads there is no main() to wake.
void stop_thinking() {
  thread_pool.stop = true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!thread_pool.threads.empty()) thread_pool.main()->wake_waiting_search();
}

void quit_thinking() {
  // The limits belong to the running search: "go" on this same thread set them.
  if (search_running() && search_limits.perft_depth > 0) return;
  stop_thinking();
}

void finish_search() {
  // With nothing running the stop flag is not raised either.
  if (!search_running()) return;
  stop_thinking();
  thread_pool.wait_for_search_finished();
}

bool search_running() { return thread_pool.search_running(); }

void ponder_hit() {
  thread_pool.main()->ponder = false;
  thread_pool.main()->wake_waiting_search();
}

void new_game() {
  finish_search();
  thread_pool.clear_search_state();
}

void threads_changed() {
  finish_search();
  thread_pool.set_thread_count(std::size_t(search_options.threads));
}

void hash_changed() {
  finish_search();
  transposition_table.set_size_mb(search_options.hash_mb);
}

}  // namespace marvolt
