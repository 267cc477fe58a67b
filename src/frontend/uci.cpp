#include "frontend/uci.h"

#include <iostream>
#include <limits>
#include <mutex>

#include "board/notation.h"
#include "eval/network/loader.h"
#include "eval/trace.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/perft.h"
#include "frontend/platform.h"
#include "search/bench.h"
#include "search/commands.h"
#include "search/options.h"
#include "search/thread.h"
#include "tablebases/probe.h"

namespace marvolt {

std::atomic<bool> search_stop{false};

namespace {

void raise_flag(std::atomic<bool>& flag) {
  flag.store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Stores the number only when it was read whole, so that a malformed or
// overflowing number leaves the field as it was.
template <typename T>
bool read_number(std::istringstream& is, T& field) {
  T value{};
  if (!(is >> value)) return false;
  field = value;
  return true;
}

// The "eval" command: the network check, then the trace of the current position.
void eval_command(CommandSession& session) {
  check_network(option_text("EvalFile"), [](const std::string& line) { sync_println(line); });
  // The trace runs on the main search thread's caches, with its contempt
  // set to zero. A record of its own serves before the threads exist and
  // while a search uses the main thread's caches and contempt.
  static Thread trace_thread;
  Thread* main = thread_pool.threads.empty() || search_running() ? nullptr : thread_pool.main();
  Thread& thread = main ? *main : trace_thread;
  sync_println(evaluation_trace(session.position, thread, option_number("UCI_Chess960") != 0));
}

}  // namespace

void read_search_options() {
  // A search that is still finishing (after "stop" or "ponderhit") reads
  // these values: wait for its bestmove before changing them.
  if (!thread_pool.threads.empty()) thread_pool.wait_for_search_finished();
  SearchOptions& o = search_options;
  o.threads = int(option_number("Threads"));
  o.hash_mb = std::size_t(option_number("Hash"));
  o.ponder = option_number("Ponder") != 0;
  o.multi_pv = int(option_number("MultiPV"));
  o.skill_level = int(option_number("Skill Level"));
  o.limit_strength = option_number("UCI_LimitStrength") != 0;
  o.uci_elo = int(option_number("UCI_Elo"));
  o.contempt = int(option_number("Contempt"));
  o.analysis_contempt = option_text("Analysis Contempt");
  o.analyse_mode = option_number("UCI_AnalyseMode") != 0;
  o.show_wdl = option_number("UCI_ShowWDL") != 0;
  o.move_overhead = int(option_number("Move Overhead"));
  o.slow_mover = int(option_number("Slow Mover"));
  o.nodestime = std::int64_t(option_number("nodestime"));
  o.chess960 = option_number("UCI_Chess960") != 0;
}

CommandSession::CommandSession() : history(std::make_unique<StateHistory>(1)) {
  position.set_from_fen(Position::StartFen, false, &history->back(), main_thread);
}

void position_command(CommandSession& session, std::istringstream& is) {
  std::string token, fen;
  is >> token;
  if (token == "startpos") {
    fen = Position::StartFen;
    is >> token;  // normally "moves"
  } else if (token == "fen") {
    while (is >> token && token != "moves") fen += token + " ";
  } else {
    return;
  }

  bool chess960 = uci_options["UCI_Chess960"].number() != 0;
  if (std::string problem = fen_problem(fen, chess960); !problem.empty()) {
    sync_println("info string " + problem);
    return;
  }

  session.history = std::make_unique<StateHistory>(1);
  session.position.set_from_fen(fen, chess960, &session.history->back(), session.main_thread);
  while (is >> token) {
    Move m = move_from_text(session.position, token);
    if (m == NoMove) break;
    session.history->emplace_back();
    session.position.play_move(m, session.history->back());
  }
}

SearchLimits parse_go_limits(const Position& pos, std::istringstream& is, bool& ponder_mode) {
  SearchLimits limits;
  limits.start_time = now_ms();
  ponder_mode = false;
  std::string token;
  while (is >> token) {
    if (token == "searchmoves")
      while (is >> token) limits.search_moves.push_back(move_from_text(pos, token));
    else if (token == "wtime") read_number(is, limits.clock_time[White]);
    else if (token == "btime") read_number(is, limits.clock_time[Black]);
    else if (token == "winc") read_number(is, limits.increment[White]);
    else if (token == "binc") read_number(is, limits.increment[Black]);
    else if (token == "movetime") read_number(is, limits.move_time);
    else if (token == "nodes") read_number(is, limits.node_limit);
    else if (token == "movestogo") read_number(is, limits.moves_to_go);
    else if (token == "depth") read_number(is, limits.depth_limit);
    else if (token == "mate") read_number(is, limits.mate_in);
    else if (token == "perft") limits.perft_given = read_number(is, limits.perft_depth);
    else if (token == "infinite") limits.infinite = 1;
    else if (token == "ponder") ponder_mode = true;
  }
  return limits;
}

void go_command(CommandSession& session, std::istringstream& is) {
  bool ponder_mode = false;
  SearchLimits limits = parse_go_limits(session.position, is, ponder_mode);
  // A "go" during a search (a GUI that forgot "stop"): the running search
  // gives its bestmove first, so that every "go" has its own answer, in order.
  finish_search();
  if (limits.perft_given && limits.perft_depth == 0) {
    // The empty path: the position itself is the one leaf.
    sync_println("\nNodes searched: 1\n");
    return;
  }
  if (limits.perft_given && (limits.perft_depth < 0 || limits.perft_depth > MaxPerftDepth)) {
    sync_println("info string perft depth " + std::to_string(limits.perft_depth) + " out of range (0 to " +
                 std::to_string(MaxPerftDepth) + ")");
    return;
  }
  if (!thread_pool.threads.empty()) {
    read_search_options();
    start_thinking(session.position, std::move(session.history), limits, ponder_mode);
    return;
  }
  // Without search threads (tests of the loop alone), perft runs on the
  // command thread and other searches are not started.
  if (limits.perft_depth > 0) {
    std::uint64_t nodes = perft(session.position, limits.perft_depth, true);
    sync_println("\nNodes searched: " + std::to_string(nodes) + "\n");
  }
}

bool execute_command(CommandSession& session, const std::string& line) {
  std::istringstream is(line);
  std::string token;
  is >> std::skipws >> token;

  if (token == "quit" || token == "stop") {
    raise_flag(search_stop);
    if (token == "quit")
      quit_thinking();
    else
      stop_thinking();
  } else if (token == "ponderhit") {
    if (!thread_pool.threads.empty()) ponder_hit();
  } else if (token == "ucinewgame") {
    if (!thread_pool.threads.empty()) new_game();
  } else if (token == "bench") {
    finish_search();
    std::vector<std::string> commands = bench_commands(is, session.position.to_fen());
    BenchHandlers handlers{[](std::istringstream& s) { setoption_command(uci_options, s); },
                           [&session](std::istringstream& s) { position_command(session, s); },
                           [&session](std::istringstream& s) { go_command(session, s); },
                           [&session] { eval_command(session); },
                           [&session] { return session.position.to_fen(); }};
    run_bench(commands, handlers);
  } else if (token == "uci") {
    std::lock_guard<std::mutex> lock(output_lock);
    std::cout << "id name " << engine_identity(true) << "\n" << uci_options.listing() << "\nuciok" << std::endl;
  } else if (token == "setoption") {
    setoption_command(uci_options, is);
  } else if (token == "go") {
    go_command(session, is);
  } else if (token == "position") {
    position_command(session, is);
  } else if (token == "isready") {
    sync_println("readyok");
  } else if (token == "flip") {
    session.position.flip();
  } else if (token == "d") {
    sync_println(position_display(session.position) + tb_display_lines(session.position));
  } else if (token == "eval") {
    eval_command(session);
  } else if (token == "compiler") {
    sync_println(compiler_description());
  } else if (token == "help") {
    sync_println(usage_text());
  } else {
    sync_println("Unknown command: " + line);
  }
  return token != "quit";
}

std::string usage_text() {
  return "Marvolt is a UCI chess engine: add it to a chess GUI as a UCI engine, or type commands.\n"
         "\n"
         "Usage: marvolt                 read commands from standard input until \"quit\"\n"
         "       marvolt <command ...>   run one command and exit (marvolt bench, marvolt go perft 5)\n"
         "       marvolt --help          this text\n"
         "       marvolt --version       the version and the commit it was built from\n"
         "\n"
         "UCI commands:\n"
         "  uci                          identity, options and uciok\n"
         "  isready                      readyok\n"
         "  setoption name <name> [value <value>]\n"
         "  ucinewgame                   clear the hash table and the histories\n"
         "  position startpos|fen <fen> [moves <move> ...]\n"
         "  go [wtime <ms>] [btime <ms>] [winc <ms>] [binc <ms>] [movestogo <n>] [depth <n>]\n"
         "     [nodes <n>] [movetime <ms>] [mate <n>] [infinite] [ponder] [searchmoves <move> ...]\n"
         "  stop, ponderhit, quit\n"
         "Other commands:\n"
         "  go perft <depth>             count the move paths from the current position\n"
         "  bench [hash] [threads] [limit] [positions] [limit type] [evaluation]\n"
         "  d                            show the board, its FEN and hash key\n"
         "  eval                         the evaluation of the current position, term by term\n"
         "  flip                         swap the colours of the current position\n"
         "  compiler                     the compiler, the instruction sets and the version of this build\n"
         "  help                         this text\n"
         "\n"
         "The README tells more: options, tablebases, networks and building.";
}

void command_loop(int argc, char* argv[]) {
  CommandSession session;
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += std::string(argv[i]) + " ";

  std::string line;
  bool more = true;
  while (more) {
    if (argc > 1)
      line = arguments;
    else if (!std::getline(std::cin, line))
      line = "quit";
    else if (!line.empty() && line.back() == '\r')
      line.pop_back();  // a CR LF line end
    more = execute_command(session, line) && argc <= 1;
  }
}

}  // namespace marvolt
