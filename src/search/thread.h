// The searchers and the threads that run them. Every searcher runs the same
// iterative deepening on its own copy of the root and shares only its
// engine's transposition table, stop flag and a few counters with the
// others; searcher 0 is always the MainThread, which manages time, prints
// and picks the reported result. A Thread is the OS thread under one
// searcher: a long-lived thread with an 8 MiB stack that sleeps on its own
// condition variable between searches. A searcher without an engine is a
// plain record whose caches and counters the evaluation can use alone.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "eval/context.h"
#include "search/history.h"
#include "search/limits.h"
#include "search/root_line.h"

// Without system threads (WebAssembly without shared memory) the search
// runs on the command loop's thread, inside "go", and "Threads" stays at 1.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define MARVOLT_NO_SYSTEM_THREADS 1
#endif

namespace marvolt {

class Engine;

// The game's state records; addresses never move while it grows.
using StateHistory = std::deque<PositionState>;

struct SearchFrame;
struct NodeInfo;
struct MoveFacts;
enum NodeKind : int { NonPV, PV };

// The alpha-beta search of one thread: its histories, its copy of the root,
// its root lines and counters.
class alignas(64) Searcher : public EvalContext {
 public:
  // A plain record (the evaluation's caches and counters) without an engine.
  explicit Searcher(Engine* engine = nullptr, std::size_t index = 0) : thread_index(index), engine_(engine) {}
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;
  virtual ~Searcher() = default;

  // The search body: the main searcher's whole search, or iterative deepening.
  void run_search();
  // Histories and counter-moves to zero, the null-move table to -1.
  void clear_histories();
  Engine& engine() const { return *engine_; }

  std::size_t thread_index = 0;
  std::size_t line_index = 0, line_group_end = 0;
  std::uint64_t hash_hit_average = 0;
  int selective_depth = 0;
  int null_verify_ply = 0;
  Color null_verify_side = White;

  std::atomic<std::uint64_t> tb_hit_count{0};
  std::atomic<std::uint64_t> best_move_switches{0};

  Position root_position;
  PositionState root_state;
  RootLines root_lines;
  int iteration_depth = 0, finished_depth = 0;

  // The move-ordering tables (some 8.5 MiB) come zeroed from the system and
  // take memory only where a search writes them, so an idle searcher is cheap.
 private:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  struct MoveStatistics {
    CounterMoveTable counter_moves;
    FromToHistory from_to_history;
    EarlyPlyHistory early_ply_history;
    CaptureStats capture_stats;
    FollowUpHistory follow_up_history;
  };
  static MoveStatistics* allocate_statistics() {
    // calloc takes a block this large straight from the system, already zero.
    void* block = std::calloc(1, sizeof(MoveStatistics));
    if (!block) throw std::bad_alloc();
    return static_cast<MoveStatistics*>(block);
  }
  std::unique_ptr<MoveStatistics, FreeDeleter> statistics_{allocate_statistics()};
  bool statistics_written_ = false;  // by a search since they were last cleared

 public:
  CounterMoveTable& counter_moves = statistics_->counter_moves;
  FromToHistory& from_to_history = statistics_->from_to_history;
  EarlyPlyHistory& early_ply_history = statistics_->early_ply_history;
  CaptureStats& capture_stats = statistics_->capture_stats;
  FollowUpHistory& follow_up_history = statistics_->follow_up_history;

  int aspiration_fail_highs = 0;

 protected:
  void iterative_deepening();
  Engine* const engine_;

 private:
  template <NodeKind Kind>
  Value search_node(Position& pos, SearchFrame* frame, Value alpha, Value beta, Depth depth, bool expected_cut);
  // The steps of search_node, in their order (search.cpp). A step that may
  // end the node returns its value, or NoValue to go on.
  void poll_limits();
  NodeInfo read_table_entry(const Position& pos, SearchFrame* frame, bool pv_node, bool root);
  void update_histories_at_table_cut(const Position& pos, SearchFrame* frame, Move table_move, bool beats_beta,
                                     Depth depth);
  Value probe_tablebases(Position& pos, SearchFrame* frame, const NodeInfo& node, bool pv_node, Value& alpha,
                         Value beta, Depth depth, Value& best_value, Value& max_value);
  Value static_evaluation(Position& pos, SearchFrame* frame, const NodeInfo& node);
  Value null_move_pruning(Position& pos, SearchFrame* frame, PositionState& st, Value beta, Depth depth, Value eval,
                          bool improving, bool expected_cut);
  Value probcut(Position& pos, SearchFrame* frame, PositionState& st, const NodeInfo& node, Value beta, Depth depth,
                bool improving, bool expected_cut);
  bool prune_move(const Position& pos, SearchFrame* frame, const MoveFacts& m, NodeInfo& node, Value alpha, Depth depth,
                  int move_count, const FollowUpSet& follow_ups);
  Value singular_extension(Position& pos, SearchFrame* frame, const NodeInfo& node, Move move, Value beta, Depth depth,
                           bool expected_cut, Depth& extension);
  int reduction(const Position& pos, SearchFrame* frame, const MoveFacts& m, const NodeInfo& node, Value alpha,
                Depth depth, int move_count, bool expected_cut, const FollowUpSet& follow_ups);
  void update_root_line(Move move, Value value, Value alpha, int move_count, const Move* child_pv);
  template <NodeKind Kind>
  Value quiescence(Position& pos, SearchFrame* frame, Value alpha, Value beta, Depth depth);
  void update_follow_ups(SearchFrame* frame, Piece pc, Square to, int bonus);
  void reward_quiet_move(const Position& pos, SearchFrame* frame, Move move, int bonus, Depth depth);
  void update_histories_after_node(const Position& pos, SearchFrame* frame, Move best, Value best_value, Value beta,
                                   Square previous_to, const Move* quiets, int quiet_count, const Move* captures,
                                   int capture_count, Depth depth);
  Value draw_value() const { return node_count.load(std::memory_order_relaxed) & 1 ? DrawValue + 1 : DrawValue - 1; }
};

// The main searcher: time decisions, the wait for "stop" or "ponderhit",
// the choice of the reported searcher and the output.
class MainThread : public Searcher {
 public:
  explicit MainThread(Engine* engine);

  double last_stability_factor = 1.0;
  Value previous_score = InfiniteValue;
  Value recent_scores[4] = {};
  int check_counter = 0;
  std::atomic<bool> stop_at_ponderhit{false};
  std::atomic<bool> ponder{false};
  // The reduced-strength choice: seeded from the clock, its state kept
  // across searches.
  Xorshift64Star weak_rng;

  // End-of-iteration time decision; may set stop, stop_at_ponderhit or
  // deepen_next_iteration, and sets the stability factor.
  void iteration_time_check(Value best_value, int iteration, int best_move_since_depth,
                            double& total_best_move_switches, double& stability_factor);
  // Periodic limit check from inside the search.
  void check_limits();
  // After "stop", "ponderhit" or a stop from a helper: an infinite or
  // pondering search that has ended sleeps until one of them.
  void wake_waiting_search() {
    { std::lock_guard<std::mutex> lock(wait_mutex_); }
    wait_condition_.notify_all();
  }

 private:
  friend class Searcher;
  void main_search();
  std::mutex wait_mutex_;
  std::condition_variable wait_condition_;
};

// The OS thread under one searcher.
class Thread {
 public:
  explicit Thread(std::unique_ptr<Searcher> searcher) : searcher(std::move(searcher)) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Creates the OS thread (8 MiB stack) and returns once it sleeps in its
  // wait loop; false when the system cannot create it.
  bool start();

  void wake_to_search();
  void wait_until_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return !searching_; });
  }
  bool is_searching() {
    std::lock_guard<std::mutex> lock(mutex_);
    return searching_;
  }

  const std::unique_ptr<Searcher> searcher;

 private:
  static void* thread_entry(void* self);
  void wait_loop();

  std::mutex mutex_;
  std::condition_variable condition_;
  bool exit_requested_ = false;
  bool searching_ = false;
  bool started_ = false;
  pthread_t native_thread_{};
};

class ThreadPool {
 public:
  explicit ThreadPool(Engine& engine) : engine_(engine) {}
  ~ThreadPool() { set_thread_count(0); }

  // Throws FatalError when the system cannot give a thread or its tables.
  void set_thread_count(std::size_t n);
  void clear_search_state();
  // Returns at once; the main thread answers with exactly one bestmove.
  void start_search(Position& pos, std::unique_ptr<StateHistory> history, const SearchLimits& limits, bool ponder_mode);

  MainThread* main() const { return static_cast<MainThread*>(threads.front()->searcher.get()); }
  Searcher& searcher(std::size_t i) const { return *threads[i]->searcher; }
  std::size_t size() const { return threads.size(); }
  std::uint64_t nodes_searched() const;
  std::uint64_t tb_hits() const;
  // Waits for the main thread to finish its current search.
  void wait_for_search_finished() const {
    if (!threads.empty()) threads.front()->wait_until_idle();
  }
  // A search is requested, running or still finishing (until its bestmove).
  bool search_running() const { return !threads.empty() && threads.front()->is_searching(); }
  void wake_helpers();
  void wait_for_helpers();
  Searcher* vote_best_thread() const;
  // Histories of every searcher and the main searcher's carried-over scores.
  void clear_thread_state();

  std::vector<std::unique_ptr<Thread>> threads;
  // Polled by every node: the search ends at once.
  std::atomic<bool> stop{false};
  // "stop", "quit" or a helper's mate: the main searcher turns it into stop
  // once its first iteration is complete, so that the move played is
  // always a searched one. A perft count stops on it at once.
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> deepen_next_iteration{true};
  std::unique_ptr<StateHistory> held_history;

 private:
  Engine& engine_;
};

}  // namespace marvolt
