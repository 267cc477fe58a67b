// The command loop: reads UCI lines from standard input (or the joined
// process arguments) and dispatches them. Owns the current position and the
// game's state history; parses "go" into search limits.
#pragma once

#include <deque>
#include <memory>
#include <sstream>
#include <string>

#include "board/position.h"
#include "search/limits.h"

namespace marvolt {

class Thread;

// One state record per position of the game. Records link to their
// predecessors by address, so growing the list must never move them: a deque
// keeps its elements in place, and emplace_back() value-initialises each new
// record (zero-filled) with its 64-byte alignment.
using StateHistory = std::deque<PositionState>;
using StateHistoryPtr = std::unique_ptr<StateHistory>;

// What the loop owns between commands.
struct CommandSession {
  CommandSession();

  Position position;
  StateHistoryPtr history;
  // The thread the current position is attached to; none until the search
  // threads exist.
  Thread* main_thread = nullptr;
};

// The rest of a "position" line: "startpos" or "fen <fields>", then "moves ...".
// A FEN that cannot be searched safely leaves position and history unchanged
// and is reported with "info string <reason>".
void position_command(CommandSession& session, std::istringstream& is);

// The search limits of the rest of a "go" line. A value that cannot be read
// (missing, not a number, too large for its field) is skipped with an
// "info string" and the rest is read on; "searchmoves" keeps only the legal
// moves among the words that follow it.
SearchLimits parse_go_limits(const Position& pos, std::istringstream& is, bool& ponder_mode);

// Parses the rest of a "go" line and starts thinking; "perft N" counts and
// prints the move paths of depth N. A running search is stopped first and
// prints its bestmove. "perft 0" answers 1 at once; a perft depth that is
// missing, unreadable, below 0 or beyond MaxPerftDepth is refused with an
// "info string", and nothing is searched.
void go_command(CommandSession& session, std::istringstream& is);

// Copies the search's option values from the registry; read when a search
// starts and before the thread pool or the table is resized.
void read_search_options();

// Executes one command line; returns false after "quit". Commands that
// start a search or change search state ("go", "ucinewgame", "bench" and
// options with an action) stop a running search first; the others ("position",
// "d", "flip", "eval", "isready", ...) leave it running undisturbed.
bool execute_command(CommandSession& session, const std::string& line);

// What "help" and "marvolt --help" print: how to start the engine and the
// commands it reads.
std::string usage_text();

// Runs until "quit" or the end of input, or executes the joined arguments
// once when there are any.
void command_loop(int argc, char* argv[]);

}  // namespace marvolt
