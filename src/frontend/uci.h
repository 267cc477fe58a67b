// The command loop: reads UCI lines from standard input (or the joined
// process arguments) and dispatches them to its engine. Owns the current
// position and the game's state history; parses "go" into search limits.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/context.h"
#include "eval/network/loader.h"
#include "frontend/command_queue.h"
#include "frontend/debug_log.h"
#include "frontend/options.h"
#include "search/engine.h"
#include "search/limits.h"
#include "tablebases/registry.h"

namespace marvolt {

// One state record per position of the game. Records link to their
// predecessors by address, so growing the list must never move them: a deque
// keeps its elements in place, and emplace_back() value-initialises each new
// record (zero-filled) with its 64-byte alignment.
using StateHistory = std::deque<PositionState>;
using StateHistoryPtr = std::unique_ptr<StateHistory>;

// What the loop owns between commands.
struct CommandSession {
  // The records a game keeps at most once its half-move clock has passed
  // the fifty-move window.
  static constexpr std::size_t MaxRecordsPastFiftyMoves = 4 * FiftyMoveRulePlies;

  CommandSession();
  // A game of one position, from a FEN that can be searched.
  void set_up(const std::string& fen, bool chess960);
  // Plays a legal move of the game. Past the fifty-move window the rule
  // decides and no repetition scan looks back, so a long game is set up
  // again from its own FEN (which keeps the half-move clock): a game of
  // shuffles keeps a bounded number of records.
  void play(Move m);

  Position position;
  StateHistoryPtr history;
};

// The search limits of the rest of a "go" line. A value that cannot be read
// (missing, not a number, too large for its field) is skipped with an
// "info string" and the rest is read on; "searchmoves" keeps only the legal
// moves among the words that follow it. A depth, node count, move time or
// mate of 0 or below, or a clock of 0 or below for the side to move, asks
// for the least search: depth 1, whatever else the line asks.
SearchLimits parse_go_limits(const Position& pos, std::istringstream& is, bool& ponder_mode);

// The engine a GUI talks to: the search engine with the option registry,
// the command session, the command queue, the debug log and the tablebase
// registry, and the collaborators it hands the search (the network check,
// the tablebase prober). Constructed, it has its options but no threads; start_up makes
// them.
class UciEngine {
 public:
  // The search's output goes to the sink (standard output when empty); the
  // input poller serves a search that has the program's only thread.
  explicit UciEngine(OutputSink search_output = {}, std::function<void(bool waiting)> poll_input = {});
  ~UciEngine();
  UciEngine(const UciEngine&) = delete;
  UciEngine& operator=(const UciEngine&) = delete;

  // Fills the process's tables (once), attaches the option handlers, creates
  // the search threads and loads the network. Throws FatalError when the
  // threads or the table cannot be had.
  void start_up(const char* argument0);
  // Waits for a search that "quit" or the end of input has already told to
  // stop, so that it prints its bestmove, then ends every search thread.
  void shut_down();

  // Runs the joined arguments once when there are any, else the lines of
  // standard input (read by a thread of its own) until "quit" or their end.
  // Returns the exit status; a fatal condition ends the process from here
  // with status 1.
  int run(int argc, char* argv[]);
  // The steps of run for a loop of its own (the WebAssembly build): one line
  // taken from the queue (false once the loop is to end), and the end after
  // the loop, which returns the exit status.
  bool take_line(const CommandQueue::Line& line);
  int finish();

  // Executes one command line; returns false after "quit". Commands that
  // start a search or clear its state ("go", "ucinewgame", "bench") stop a
  // running search first; the others ("setoption", "position", "d", "flip",
  // "eval", "isready", ...) leave it running undisturbed. An option set
  // during a search is held and takes effect, with its action, once the
  // search has ended, in the order set: before the next command other than
  // "stop", "ponderhit" and "quit". Throws FatalError for a fatal condition
  // on this thread.
  bool execute_command(const std::string& line);

  // The rest of a "position" line: "startpos" or "fen <fields>", then
  // "moves ...". A FEN that cannot be searched safely leaves position and
  // history unchanged and is reported with "info string <reason>".
  void position_command(std::istringstream& is);
  // Parses the rest of a "go" line and starts thinking; "perft N" counts and
  // prints the move paths of depth N. A running search is stopped first and
  // prints its bestmove. "perft 0" answers 1 at once; a perft depth that is
  // missing, unreadable, below 0 or beyond MaxPerftDepth is refused with an
  // "info string", and nothing is searched.
  void go_command(std::istringstream& is);
  // Copies the search's option values from the registry; read when a search
  // starts and before the thread pool or the table is resized.
  void read_search_options();

  // Readers by name on the options.
  double option_number(const std::string& name) const { return options[name].number(); }
  const std::string& option_text(const std::string& name) const { return options[name].text(); }

  // Stops and joins every search thread, prints the message of the fatal
  // condition, flushes the output and the debug log and ends the process
  // with status 1.
  [[noreturn]] void end_fatally(const FatalError& error);

 private:
  // The process's read-only tables, filled by its first engine before the
  // session's position needs them.
  struct ProcessTables {
    ProcessTables();
  } tables_;

 public:
  OptionRegistry options;
  CommandSession session;
  CommandQueue queue;
  DebugLog debug_log;
  // The tables of "SyzygyPath", probed by the search threads.
  TablebaseRegistry tablebases;
  Engine engine;

 private:
  EngineServices services(OutputSink search_output, std::function<void(bool)> poll_input);
  // execute_command, with a fatal condition recorded: false ends the loop.
  bool execute_guarded(const std::string& line);
  void setoption(std::istringstream& is);
  // Applies the held options once the search has ended; a search that has
  // been told to stop, or is ending on its own, is awaited.
  void apply_held_options();
  void attach_option_handlers();
  void eval_command();
  bool check_requested_network();
  NetworkCheck inspect_requested_network() const;
  void load_network();
  void load_tablebases();
  void rank_root(Position& pos, RootLines& lines, TbSearchSettings& settings) const;

  // The trace's caches while the main searcher is busy or absent.
  std::unique_ptr<EvalContext> trace_context_;
  // Options set during the running search, in the order set.
  std::vector<OptionSetting> held_options_;
};

// What "help" and "marvolt --help" print: how to start the engine and the
// commands it reads.
std::string usage_text();

}  // namespace marvolt
