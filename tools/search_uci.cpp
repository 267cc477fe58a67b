// A small UCI front end around the search, for benchmarks and matches
// until the full command loop is connected: uci, isready, ucinewgame,
// position, go (every limit), stop, ponderhit, setoption for the search
// options, bench and quit.
//
//   build/tools/search_uci [command...]     e.g. search_uci bench 16 1 13
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "board/bitboard.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/psqt.h"
#include "frontend/output.h"
#include "search/bench.h"
#include "search/commands.h"
#include "search/options.h"
#include "search/timeman.h"

using namespace marvolt;

namespace {

// The one board that the commands share: set_position replaces it, go searches it, and bench reads
// its FEN.
Position position;
// Holds the state entries that position is given by pointer or reference, so it has to live as
// long as the position uses them. go hands it over to the search, and set_position builds a new
// one.
std::unique_ptr<StateHistory> history;

// Reads "startpos" or "fen" plus the FEN fields, then plays the listed moves. Both branches also
// consume the word "moves", so the stream is left at the first move. For "startpos moves e2e4
// e7e5" history ends with three entries: the root and one per move.
void set_position(std::istringstream& is) {
  std::string token, fen;
  is >> token;
  if (token == "startpos") {
    fen = Position::StartFen;
    is >> token;  // "moves"
  } else if (token == "fen") {
    while (is >> token && token != "moves") fen += token + " ";
  } else {
    // Any other keyword leaves the current position and history as they were.
    return;
  }
  history = std::make_unique<StateHistory>(1);
  position.set_from_fen(fen, search_options.chess960, &history->back(), nullptr);
  while (is >> token) {
    Move m = move_from_text(position, token);
    // The first text that gives no move ends the list; the moves before it stay played.
    if (m == NoMove) break;
    // Each move needs an entry of its own, because play_move is given the new last one by
    // reference.
    history->emplace_back();
    position.play_move(m, history->back());
  }
}

void go(std::istringstream& is) {
  SearchLimits limits;
  // Taken before the arguments are parsed, so that parsing counts towards the elapsed time.
  limits.start_time = now_ms();
  bool ponder_mode = false;
  std::string token;
  while (is >> token) {
    // Takes every remaining token as a move, so other limits must come before it on the line.
    if (token == "searchmoves")
      while (is >> token) limits.search_moves.push_back(move_from_text(position, token));
    else if (token == "wtime") is >> limits.clock_time[White];
    else if (token == "btime") is >> limits.clock_time[Black];
    else if (token == "winc") is >> limits.increment[White];
    else if (token == "binc") is >> limits.increment[Black];
    else if (token == "movestogo") is >> limits.moves_to_go;
    else if (token == "depth") is >> limits.depth_limit;
    else if (token == "nodes") is >> limits.node_limit;
    else if (token == "movetime") is >> limits.move_time;
    else if (token == "mate") is >> limits.mate_in;
    else if (token == "perft") is >> limits.perft_depth;
    else if (token == "infinite") limits.infinite = 1;
    else if (token == "ponder") ponder_mode = true;
  }
  // Ownership of the state entries passes to the search here.
  start_thinking(position, std::move(history), limits, ponder_mode);
}

// Names and values may contain spaces, so the words are joined again: "name Skill Level value 10"
// gives "Skill Level" and "10". A name not matched below is ignored.
void setoption(std::istringstream& is) {
  std::string token, name, value;
  is >> token;
  while (is >> token && token != "value") name += (name.empty() ? "" : " ") + token;
  while (is >> token) value += (value.empty() ? "" : " ") + token;
  // Only the exact text "true" switches a check option on.
  auto on = [&] { return value == "true"; };
  // The comma keeps both steps under the one condition: the value is stored first, then
  // threads_changed runs. Hash does the same.
  if (name == "Threads") search_options.threads = std::stoi(value), threads_changed();
  else if (name == "Hash") search_options.hash_mb = std::stoul(value), hash_changed();
  else if (name == "Clear Hash") new_game();
  else if (name == "Ponder") search_options.ponder = on();
  else if (name == "MultiPV") search_options.multi_pv = std::stoi(value);
  else if (name == "Skill Level") search_options.skill_level = std::stoi(value);
  else if (name == "UCI_LimitStrength") search_options.limit_strength = on();
  else if (name == "UCI_Elo") search_options.uci_elo = std::stoi(value);
  else if (name == "Contempt") search_options.contempt = std::stoi(value);
  else if (name == "Analysis Contempt") search_options.analysis_contempt = value;
  else if (name == "UCI_AnalyseMode") search_options.analyse_mode = on();
  else if (name == "UCI_ShowWDL") search_options.show_wdl = on();
  else if (name == "Move Overhead") search_options.move_overhead = std::stoi(value);
  else if (name == "Slow Mover") search_options.slow_mover = std::stoi(value);
  else if (name == "nodestime") search_options.nodestime = std::stoll(value);
  else if (name == "UCI_Chess960") search_options.chess960 = on();
}

}  // namespace

int main(int argc, char** argv) {
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();
  search_start_up();
  history = std::make_unique<StateHistory>(1);
  // Gives go and bench a board even when no position command came first.
  position.set_from_fen(Position::StartFen, false, &history->back(), nullptr);

  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(argv[i]) + " ";

  std::string line, token;
  // With command-line arguments the body runs once, on all of them joined into one line; otherwise
  // it reads standard input until "quit".
  do {
    // End of input counts as "quit", so a closed pipe ends the loop.
    if (argc == 1 && !std::getline(std::cin, line)) line = "quit";
    if (argc > 1) line = args;
    std::istringstream is(line);
    // A blank line leaves token untouched when read, so without this the previous command would
    // run again.
    token.clear();
    is >> token;
    if (token == "quit" || token == "stop") stop_thinking();
    else if (token == "ponderhit") ponder_hit();
    else if (token == "uci")
      sync_println("id name Marvolt search\nid author the Marvolt developers\n"
                   "option name Threads type spin default 1 min 1 max 512\n"
                   "option name Hash type spin default 16 min 1 max 33554432\n"
                   "option name Ponder type check default false\nuciok");
    else if (token == "isready") sync_println("readyok");
    else if (token == "ucinewgame") new_game();
    else if (token == "position") set_position(is);
    else if (token == "go") go(is);
    else if (token == "setoption") setoption(is);
    else if (token == "bench") {
      std::vector<std::string> commands = bench_commands(is, position.to_fen());
      // The bench runs its commands through the same functions as typed ones, so it changes the
      // shared position and options too.
      BenchHandlers handlers{setoption, set_position, go, [] {}, [] { return position.to_fen(); }};
      run_bench(commands, handlers);
    }
  } while (token != "quit" && argc == 1);

  search_shut_down();
  return 0;
}
