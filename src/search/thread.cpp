#include "search/thread.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/movegen.h"
#include "platform/output.h"
#include "search/hooks.h"
#include "search/options.h"
#include "search/parameters.h"
#include "search/search.h"
#include "search/timeman.h"
#include "search/tt.h"

namespace marvolt {

ThreadPool thread_pool;
SearchLimits search_limits;

bool Thread::start(std::size_t index) {
  thread_index = index;
#if defined(MARVOLT_NO_SYSTEM_THREADS)
  return index == 0;  // the main thread's record, searching on the caller's thread
#endif
  searching = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 0x800000);
  const int result = pthread_create(&native_thread, &attr, &Thread::thread_entry, this);
  pthread_attr_destroy(&attr);
  if (result != 0) {
    searching = false;
    return false;
  }
  started_ = true;
  wait_until_idle();
  return true;
}

void* Thread::thread_entry(void* self) {
  static_cast<Thread*>(self)->wait_loop();
  return nullptr;
}

void Thread::wait_loop() {
  while (true) {
    std::unique_lock<std::mutex> lock(mutex);
    searching = false;
    condition.notify_all();
    condition.wait(lock, [this] { return searching; });
    if (exit_requested) return;
    lock.unlock();
    run_search();
  }
}

void Thread::run_search() {
  statistics_written_ = true;
  if (thread_index == 0) static_cast<MainThread*>(this)->main_search();
  else iterative_deepening();
}

void Thread::clear_histories() {
  if (statistics_written_) std::memset(static_cast<void*>(statistics_.get()), 0, sizeof(MoveStatistics));
  statistics_written_ = false;
  // The follow-up of null moves and of the frames before the root: slightly
  // negative, so that pruning treats such predecessors as unpromising.
  for (auto& by_check : follow_up_history.table)
    for (auto& by_capture : by_check)
      for (auto& row : by_capture[NoPiece][0].entry)
        for (std::int16_t& e : row) e = -1;
}

void ThreadPool::set_thread_count(std::size_t n) {
  if (!threads.empty()) {
    main()->wait_until_idle();
    while (!threads.empty()) {
      delete threads.back();
      threads.pop_back();
    }
  }
#if defined(MARVOLT_NO_SYSTEM_THREADS)
  if (n > 1) {
    sync_println(
        "info string This engine has no threads here (a page that is not cross-origin isolated has no "
        "shared memory): it searches with one");
    n = 1;
  }
#endif
  if (n > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      // Each thread owns some 20 MiB of tables: many threads may exhaust
      // memory or the system's thread limit, which ends the engine plainly.
      Thread* t = nullptr;
      try {
        t = i == 0 ? new MainThread : new Thread;
      } catch (const std::bad_alloc&) {
      }
      if (!t || !t->start(i)) {
        delete t;
        sync_println("Failed to create search thread " + std::to_string(i + 1) + " of " + std::to_string(n) + ".");
        std::exit(1);
      }
      threads.push_back(t);
    }
    clear_thread_state();
    transposition_table.set_size_mb(search_options.hash_mb);
    init_reduction_table(n);
  }
}

void ThreadPool::clear_thread_state() {
  for (Thread* t : threads) t->clear_histories();
  MainThread* m = main();
  m->check_counter = 0;
  m->previous_score = InfiniteValue;
  m->last_stability_factor = 1.0;
}

void ThreadPool::clear_search_state() {
  main()->wait_until_idle();
  time_budget.available_nodes = 0;
  transposition_table.clear();
  clear_thread_state();
  if (search_hooks.reinitialise) search_hooks.reinitialise();
}

void ThreadPool::start_search(Position& pos, std::unique_ptr<StateHistory> history, const SearchLimits& limits,
                              bool ponder_mode) {
  MainThread* m = main();
  m->wait_until_idle();
  stop = false;
  m->stop_at_ponderhit = false;
  deepen_next_iteration = true;
  m->ponder = ponder_mode;
  search_limits = limits;

  RootLines lines;
  for (const ScoredMove& sm : LegalMoveList(pos))
    if (limits.search_moves.empty() ||
        std::find(limits.search_moves.begin(), limits.search_moves.end(), sm.move) != limits.search_moves.end())
      lines.emplace_back(sm.move);

  tb_settings = TbSearchSettings{};
  if (!lines.empty() && search_hooks.rank_root_lines) search_hooks.rank_root_lines(pos, lines, tb_settings);

  if (history) held_history = std::move(history);

  const std::string fen = pos.to_fen();
  for (Thread* t : threads) {
    t->best_move_switches = 0;
    t->null_verify_ply = 0;
    t->tb_hit_count = 0;
    t->node_count = 0;
    t->iteration_depth = t->finished_depth = 0;
    t->root_lines = lines;
    // Room for a full principal variation, so that the search never allocates.
    for (RootLine& line : t->root_lines) line.pv.reserve(PlyLimit + 1);
    t->root_position.set_from_fen(fen, pos.chess960(), &t->root_state, t);
    // The game's previous-state link, half-move clock and repetition information.
    if (held_history && !held_history->empty()) t->root_state = held_history->back();
    // The network sums of the root are rebuilt by each thread: the game's
    // records belong to the command loop, and moves made there while the
    // network was off left no record of their changed pieces.
    t->root_state.accumulator.status[White] = t->root_state.accumulator.status[Black] = NeedsRefresh;
  }
  m->wake_to_search();
}

std::uint64_t ThreadPool::nodes_searched() const {
  std::uint64_t n = 0;
  for (const Thread* t : threads) n += t->node_count.load(std::memory_order_relaxed);
  return n;
}

std::uint64_t ThreadPool::tb_hits() const {
  std::uint64_t n = 0;
  for (const Thread* t : threads) n += t->tb_hit_count.load(std::memory_order_relaxed);
  return n;
}

void ThreadPool::wake_helpers() {
  for (std::size_t i = 1; i < threads.size(); ++i) threads[i]->wake_to_search();
}

void ThreadPool::wait_for_helpers() {
  for (std::size_t i = 1; i < threads.size(); ++i) threads[i]->wait_until_idle();
}

Thread* ThreadPool::vote_best_thread() const {
  Value min_score = NoValue;
  for (const Thread* t : threads) min_score = std::min(min_score, t->root_lines[0].score);

  // Few threads, fixed capacity: a linear table of (move, votes).
  std::vector<std::pair<Move, std::int64_t>> votes;
  auto votes_of = [&votes](Move m) -> std::int64_t& {
    for (auto& v : votes)
      if (v.first == m) return v.second;
    votes.emplace_back(m, 0);
    return votes.back().second;
  };

  Thread* best = threads.front();
  for (Thread* t : threads) {
    const RootLine& line = t->root_lines[0];
    votes_of(line.pv[0]) += std::int64_t(line.score - min_score + params::ThreadVoteScoreOffset) * t->finished_depth;
    Value best_score = best->root_lines[0].score;
    if (std::abs(best_score) >= TablebaseWinThreshold) {
      // Shortest mate or longest resistance.
      if (line.score > best_score) best = t;
    } else if (line.score >= TablebaseWinThreshold ||
               (line.score > -TablebaseWinThreshold && votes_of(line.pv[0]) > votes_of(best->root_lines[0].pv[0]))) {
      best = t;
    }
  }
  return best;
}

}  // namespace marvolt
