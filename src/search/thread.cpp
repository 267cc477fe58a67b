#include "search/thread.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/movegen.h"
#include "search/engine.h"
#include "search/parameters.h"

namespace marvolt {

Thread::~Thread() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exit_requested_ = true;
    searching_ = true;
  }
  condition_.notify_all();
  pthread_join(native_thread_, nullptr);
}

bool Thread::start() {
#if defined(MARVOLT_NO_SYSTEM_THREADS)
  return searcher->thread_index == 0;  // the main searcher, searching on the caller's thread
#endif
  searching_ = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 0x800000);
  const int result = pthread_create(&native_thread_, &attr, &Thread::thread_entry, this);
  pthread_attr_destroy(&attr);
  if (result != 0) {
    searching_ = false;
    return false;
  }
  started_ = true;
  wait_until_idle();
  return true;
}

void Thread::wake_to_search() {
#if defined(MARVOLT_NO_SYSTEM_THREADS)
  if (!started_) {
    searching_ = true;
    searcher->run_search();
    searching_ = false;
    return;
  }
#endif
  std::lock_guard<std::mutex> lock(mutex_);
  searching_ = true;
  condition_.notify_all();
}

void* Thread::thread_entry(void* self) {
  static_cast<Thread*>(self)->wait_loop();
  return nullptr;
}

void Thread::wait_loop() {
  while (true) {
    std::unique_lock<std::mutex> lock(mutex_);
    searching_ = false;
    condition_.notify_all();
    condition_.wait(lock, [this] { return searching_; });
    if (exit_requested_) return;
    lock.unlock();
    searcher->run_search();
  }
}

MainThread::MainThread(Engine* engine) : Searcher(engine, 0), weak_rng{std::uint64_t(engine->now())} {}

void Searcher::run_search() {
  statistics_written_ = true;
  if (thread_index == 0) {
    static_cast<MainThread*>(this)->main_search();
    return;
  }
  // A tablebase file that cannot be used ends the engine: the helper stops
  // and leaves the end to the command thread.
  try {
    iterative_deepening();
  } catch (const FatalError& error) {
    engine_->fail(error);
  }
}

void Searcher::clear_histories() {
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
    threads.front()->wait_until_idle();
    while (!threads.empty()) threads.pop_back();
  }
#if defined(MARVOLT_NO_SYSTEM_THREADS)
  if (n > 1) {
    engine_.print(
        "info string This engine has no threads here (a page that is not cross-origin isolated has no "
        "shared memory): it searches with one");
    n = 1;
  }
#endif
  if (n > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      // Each searcher owns some 20 MiB of tables: many threads may exhaust
      // memory or the system's thread limit, which ends the engine plainly.
      std::unique_ptr<Thread> t;
      try {
        std::unique_ptr<Searcher> s;
        if (i == 0) s = std::make_unique<MainThread>(&engine_);
        else s = std::make_unique<Searcher>(&engine_, i);
        t = std::make_unique<Thread>(std::move(s));
      } catch (const std::bad_alloc&) {
      }
      if (!t || !t->start()) {
        t.reset();
        threads.clear();
        throw FatalError("Failed to create search thread " + std::to_string(i + 1) + " of " + std::to_string(n) + ".",
                         false);
      }
      threads.push_back(std::move(t));
    }
    clear_thread_state();
    engine_.table.set_size_mb(engine_.options.hash_mb);
    engine_.reductions.init(n);
  }
}

void ThreadPool::clear_thread_state() {
  for (auto& t : threads) t->searcher->clear_histories();
  MainThread* m = main();
  m->check_counter = 0;
  m->previous_score = InfiniteValue;
  m->last_stability_factor = 1.0;
}

void ThreadPool::clear_search_state() {
  wait_for_search_finished();
  engine_.time.available_nodes = 0;
  engine_.table.clear();
  clear_thread_state();
  if (engine_.services().reinitialise) engine_.services().reinitialise();
}

void ThreadPool::start_search(Position& pos, std::unique_ptr<StateHistory> history, const SearchLimits& limits,
                              bool ponder_mode) {
  MainThread* m = main();
  wait_for_search_finished();
  stop = false;
  stop_requested = false;
  m->stop_at_ponderhit = false;
  deepen_next_iteration = true;
  m->ponder = ponder_mode;
  engine_.limits = limits;

  RootLines lines;
  for (const ScoredMove& sm : LegalMoveList(pos))
    if (limits.search_moves.empty() ||
        std::find(limits.search_moves.begin(), limits.search_moves.end(), sm.move) != limits.search_moves.end())
      lines.emplace_back(sm.move);

  engine_.tb_settings = TbSearchSettings{};
  if (!lines.empty() && engine_.services().rank_root_lines)
    engine_.services().rank_root_lines(pos, lines, engine_.tb_settings);

  if (history) held_history = std::move(history);

  const std::string fen = pos.to_fen();
  for (auto& thread : threads) {
    Searcher* t = thread->searcher.get();
    t->best_move_switches = 0;
    t->null_verify_ply = 0;
    t->tb_hit_count = 0;
    t->node_count = 0;
    t->iteration_depth = t->finished_depth = 0;
    t->root_lines = lines;
    t->set_network(engine_.network.get());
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
  threads.front()->wake_to_search();
}

std::uint64_t ThreadPool::nodes_searched() const {
  std::uint64_t n = 0;
  for (const auto& t : threads) n += t->searcher->node_count.load(std::memory_order_relaxed);
  return n;
}

std::uint64_t ThreadPool::tb_hits() const {
  std::uint64_t n = 0;
  for (const auto& t : threads) n += t->searcher->tb_hit_count.load(std::memory_order_relaxed);
  return n;
}

void ThreadPool::wake_helpers() {
  for (std::size_t i = 1; i < threads.size(); ++i) threads[i]->wake_to_search();
}

void ThreadPool::wait_for_helpers() {
  for (std::size_t i = 1; i < threads.size(); ++i) threads[i]->wait_until_idle();
}

Searcher* ThreadPool::vote_best_thread() const {
  Value min_score = NoValue;
  for (const auto& t : threads) min_score = std::min(min_score, t->searcher->root_lines[0].score);

  // Few threads, fixed capacity: a linear table of (move, votes).
  std::vector<std::pair<Move, std::int64_t>> votes;
  auto votes_of = [&votes](Move m) -> std::int64_t& {
    for (auto& v : votes)
      if (v.first == m) return v.second;
    votes.emplace_back(m, 0);
    return votes.back().second;
  };

  Searcher* best = main();
  for (const auto& thread : threads) {
    Searcher* t = thread->searcher.get();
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
