// The search's side of the command loop: what "go", "stop", "ponderhit",
// "ucinewgame", "quit" and the search options do. Option handlers first
// store the new value in search_options, then call the action.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "search/limits.h"
#include "search/thread.h"

namespace marvolt {

class Position;

// Start-up, after the board and evaluation tables: creates the threads of
// "Threads" (sizing the table from "Hash") and clears all search state.
void search_start_up();
// After "quit" or the end of input: waits for the stopped search (which
// prints its bestmove) and ends every thread.
void search_shut_down();

// "go": returns at once; the main thread answers with one bestmove. The
// history (ownership passes to the pool) may be null for a second "go"
// on the same position.
void start_thinking(Position& pos, std::unique_ptr<StateHistory> history, const SearchLimits& limits, bool ponder_mode);
// "stop" (and a new "go"): ends a search or a perft count.
void stop_thinking();
// "quit" and the end of input: ends a search, but a perft count runs on to
// its total, which a script piping "go perft N" then "quit" waits for.
void quit_thinking();
// Before anything that starts a search or changes search state: a running
// search (even an infinite or pondering one) is stopped and prints its
// bestmove. Returns once the main thread is idle; nothing without threads.
void finish_search();
// "go perft": the count of every root move printed as "<move>: <count>",
// then the total returned (incomplete when `stop` became set).
std::uint64_t perft_with_divide(Position& pos, int depth, const std::atomic<bool>* stop);
// A search is running or finishing; false without threads.
bool search_running();
// "ponderhit": the pondering search continues as a normal timed one.
void ponder_hit();
// "ucinewgame" and "Clear Hash"; ends a running search first.
void new_game();
// "Threads" and "Hash" changed (values already in search_options).
void threads_changed();
void hash_changed();

}  // namespace marvolt
