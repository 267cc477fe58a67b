// One chess engine as an object: its search threads, hash table, options,
// limits, time manager, tablebase settings and clock, and the collaborators
// its owner hands in (the tablebase prober, the network check, the input
// poller and the output sink), and the network it evaluates with. Engines
// share no search state, so several may search at once in one process; what
// they share never changes (the process's tables, and a network two engines
// both use, read-only).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "board/types.h"
#include "platform/fatal_error.h"
#include "search/limits.h"
#include "search/options.h"
#include "search/root_line.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/probe.h"

namespace marvolt {

class Network;
class Position;

// Receives every line of the engine's output ("info", "bestmove", perft
// counts); a text of several lines comes in one call, lines joined by '\n'.
using OutputSink = std::function<void(const std::string& text)>;
// The process's standard output under the output lock.
OutputSink standard_output_sink();

// What an engine's owner hands in; every part may stay empty.
struct EngineServices {
  // Where the search's output goes; empty: standard output.
  OutputSink output;
  // Milliseconds from any fixed start; empty: the system's steady clock.
  std::function<std::int64_t()> clock;
  // Ranks the root lines (tablebase_rank, tablebase_score) and fills the
  // probing settings of the coming search.
  std::function<void(Position& pos, RootLines& lines, TbSearchSettings& settings)> rank_root_lines;
  // WDL probe from the side to move's point of view (-2 .. 2); sets ok to
  // false when the probe failed. Called only where the settings allow a probe.
  std::function<int(Position& pos, bool& ok)> query_wdl;
  // Re-registers the tablebase files (search-state clearing).
  std::function<void()> reinitialise;
  // Before a search: prints the evaluation in use through the sink and
  // says whether it may search (false: the requested network is missing).
  std::function<bool()> check_network;
  // Where the search has the only thread of the program (WebAssembly
  // without shared memory): lets the command loop take "stop", "ponderhit"
  // and "isready" during the search. Called from the periodic limit check,
  // and repeatedly (waiting true: it may sleep) while an infinite or
  // pondering search waits for its "stop".
  std::function<void(bool waiting)> poll_input;
  // Called on the thread that recorded a fatal condition, once, so that the
  // command thread waiting for input wakes up.
  std::function<void()> on_failure;
};

class Engine {
 public:
  explicit Engine(EngineServices services = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Stops a running search and ends every thread.
  ~Engine();

  // Creates the threads of options.threads (sizing the table from
  // options.hash_mb) and clears all search state.
  void start_up();
  // Waits for the stopped search (which prints its bestmove) and ends every
  // thread.
  void shut_down();

  // "go": returns at once; the main thread answers with one bestmove. The
  // history (ownership passes to the pool) may be null for a second "go" on
  // the same position.
  void start_thinking(Position& pos, std::unique_ptr<StateHistory> history, const SearchLimits& limits,
                      bool ponder_mode);
  // "stop" (and a new "go"): ends a search or a perft count.
  void stop_thinking();
  // "quit" and the end of input: ends a search, but a perft count runs on to
  // its total, which a script piping "go perft N" then "quit" waits for.
  void quit_thinking();
  // Before anything that starts a search or changes search state: a running
  // search (even an infinite or pondering one) is stopped and prints its
  // bestmove. Returns once the main thread is idle; nothing without threads.
  void finish_search();
  // A search is running or finishing; false without threads.
  bool search_running() const { return pool.search_running(); }
  // The running search has been told to stop or is ending on its own: its
  // bestmove comes within moments.
  bool search_ending() const { return pool.stop || pool.stop_requested; }
  // "ponderhit": the pondering search continues as a normal timed one.
  void ponder_hit();
  // "ucinewgame" and "Clear Hash"; ends a running search first.
  void new_game();
  // "Threads" and "Hash" changed (values already in options).
  void threads_changed();
  void hash_changed();
  // "go perft": the count of every root move printed as "<move>: <count>",
  // then the total returned (incomplete when `stop` became set).
  std::uint64_t perft_with_divide(Position& pos, int depth, const std::atomic<bool>* stop);

  // The engine's clock: never earlier than a reading before it, whatever
  // the clock it was given does.
  std::int64_t now() const;
  // Milliseconds since the search started (never negative), or nodes
  // searched in nodes-as-time mode.
  std::int64_t elapsed() const;
  void print(const std::string& text) const { output_(text); }

  // Records a fatal condition from any thread and stops the search; the
  // first one counts. Its message (if any) is printed as the engine ends.
  void fail(const FatalError& error);
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // The recorded condition; only after failed() is true.
  const FatalError& failure() const { return *failure_; }

  const EngineServices& services() const { return services_; }

  SearchOptions options;
  SearchLimits limits;
  TimeManager time;
  TbSearchSettings tb_settings;
  TranspositionTable table;
  ReductionTable reductions;
  SearchMarks marks;
  // The network the searchers evaluate with, null for the classical
  // evaluation; changed only while no search runs, and handed to every
  // searcher when a search starts.
  std::shared_ptr<const Network> network;
  // Last: its threads use the members above until it has ended them.
  ThreadPool pool{*this};

 private:
  EngineServices services_;
  OutputSink output_;
  mutable std::atomic<std::int64_t> latest_time_{0};
  std::atomic<bool> failed_{false};
  std::mutex failure_mutex_;
  std::unique_ptr<FatalError> failure_;
};

}  // namespace marvolt
