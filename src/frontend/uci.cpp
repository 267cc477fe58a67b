#include "frontend/uci.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <mutex>
#include <string_view>
#include <vector>

#include "board/notation.h"
#include "board/perft.h"
#include "eval/network/loader.h"
#include "eval/trace.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "platform/output.h"
#include "platform/system.h"
#include "search/bench.h"
#include "search/engine.h"
#include "tablebases/probe.h"

namespace marvolt {

namespace {

// The words of "go" that stand for themselves or take a value: a value
// that is missing is never taken from the next of them.
constexpr std::string_view GoWords[] = {"searchmoves", "wtime", "btime", "winc",  "binc",     "movetime", "nodes",
                                        "movestogo",   "depth", "mate",  "perft", "infinite", "ponder"};

bool is_go_word(std::string_view word) {
  return std::find(std::begin(GoWords), std::end(GoWords), word) != std::end(GoWords);
}

enum class NumberRead { Read, Missing, NotANumber, OutOfRange };

// The next word as a whole number of the field's type ("+5" and a decimal
// fraction such as "1000.5", truncated, are read too). The field changes
// only when the number was read; a missing value takes no word.
template <typename T>
NumberRead read_number(const std::vector<std::string>& words, std::size_t& i, T& field) {
  if (i + 1 >= words.size() || is_go_word(words[i + 1])) return NumberRead::Missing;
  std::string_view text = words[++i];
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return NumberRead::OutOfRange;
  std::string_view rest(end, std::size_t(text.data() + text.size() - end));
  bool fraction = !rest.empty() && rest[0] == '.' &&
                  std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (error != std::errc() || !(rest.empty() || fraction)) return NumberRead::NotANumber;
  field = value;
  return NumberRead::Read;
}

// Reads a limit's value; one that cannot be read is skipped with a line that
// says so, and the rest of the command is still read.
template <typename T>
bool read_limit(const std::vector<std::string>& words, std::size_t& i, T& field) {
  const std::string& name = words[i];
  switch (read_number(words, i, field)) {
    case NumberRead::Read: return true;
    case NumberRead::Missing: sync_println("info string ignoring " + name + ": no value"); break;
    case NumberRead::NotANumber:
      sync_println("info string ignoring " + name + " value " + words[i] + ": not a number");
      break;
    case NumberRead::OutOfRange:
      sync_println("info string ignoring " + name + " value " + words[i] + ": out of range");
      break;
  }
  return false;
}

// A perft depth that cannot be counted refuses the whole command: -1.
int read_perft_depth(const std::vector<std::string>& words, std::size_t& i) {
  const std::string range = " (0 to " + std::to_string(MaxPerftDepth) + ")";
  int depth = 0;
  switch (read_number(words, i, depth)) {
    case NumberRead::Read:
      if (depth >= 0 && depth <= MaxPerftDepth) return depth;
      [[fallthrough]];
    case NumberRead::NotANumber:
    case NumberRead::OutOfRange: sync_println("info string perft depth " + words[i] + " out of range" + range); break;
    case NumberRead::Missing: sync_println("info string perft needs a depth" + range); break;
  }
  return -1;
}

}  // namespace

void UciEngine::read_search_options() {
  // A search that is still finishing (after "stop" or "ponderhit") reads
  // these values: wait for its bestmove before changing them.
  engine.pool.wait_for_search_finished();
  SearchOptions& o = engine.options;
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

CommandSession::CommandSession() { set_up(Position::StartFen, false); }

void CommandSession::set_up(const std::string& fen, bool chess960) {
  history = std::make_unique<StateHistory>(1);
  position.set_from_fen(fen, chess960, &history->back(), nullptr);
}

void CommandSession::play(Move m) {
  history->emplace_back();
  position.play_move(m, history->back());
  if (position.halfmove_clock() > FiftyMoveRulePlies && history->size() > MaxRecordsPastFiftyMoves)
    set_up(position.to_fen(), position.chess960());
}

void UciEngine::position_command(std::istringstream& is) {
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

  bool chess960 = option_number("UCI_Chess960") != 0;
  if (std::string problem = fen_problem(fen, chess960); !problem.empty()) {
    sync_println("info string " + problem);
    return;
  }

  session.set_up(fen, chess960);
  while (is >> token) {
    Move m = move_from_text(session.position, token);
    if (m == NoMove) break;
    session.play(m);
  }
}

SearchLimits parse_go_limits(const Position& pos, std::istringstream& is, bool& ponder_mode) {
  SearchLimits limits;
  limits.start_time = now_ms();
  ponder_mode = false;
  std::vector<std::string> words;
  for (std::string word; is >> word;) words.push_back(std::move(word));
  // A limit of 0 or below, or a clock of the side to move that has run
  // out, asks for the least search.
  bool least_search = false;
  auto read_bound = [&](std::size_t& i, auto& field) {
    if (read_limit(words, i, field) && field <= 0) least_search = true;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& token = words[i];
    if (token == "searchmoves") {
      // Words that are no legal move here are left out; when none is left,
      // every move is searched.
      for (++i; i < words.size(); ++i)
        if (Move m = move_from_text(pos, words[i]); m != NoMove) limits.search_moves.push_back(m);
    } else if (token == "wtime" || token == "btime") {
      const Color side = token == "wtime" ? White : Black;
      if (read_limit(words, i, limits.clock_time[side])) {
        limits.clock_given = true;
        if (side == pos.side_to_move() && limits.clock_time[side] <= 0) least_search = true;
      }
    } else if (token == "winc") read_limit(words, i, limits.increment[White]);
    else if (token == "binc") read_limit(words, i, limits.increment[Black]);
    else if (token == "movetime") read_bound(i, limits.move_time);
    else if (token == "nodes") read_bound(i, limits.node_limit);
    else if (token == "movestogo") read_limit(words, i, limits.moves_to_go);
    else if (token == "depth") read_bound(i, limits.depth_limit);
    else if (token == "mate") read_bound(i, limits.mate_in);
    else if (token == "perft") {
      limits.perft_given = true;
      limits.perft_depth = read_perft_depth(words, i);
    } else if (token == "infinite") limits.infinite = 1;
    else if (token == "ponder") ponder_mode = true;
  }
  if (least_search) {
    // The first iteration, answered at once: its best move is a searched one.
    limits.depth_limit = 1;
    limits.move_time = limits.node_limit = limits.mate_in = 0;
  }
  return limits;
}

void UciEngine::go_command(std::istringstream& is) {
  bool ponder_mode = false;
  SearchLimits limits = parse_go_limits(session.position, is, ponder_mode);
  // The search's times are on the engine's clock.
  limits.start_time = engine.now();
  // A "go" during a search (a GUI that forgot "stop"): the running search
  // gives its bestmove first, so that every "go" has its own answer, in order.
  engine.finish_search();
  apply_held_options();
  // A refused perft depth has been reported; nothing is searched.
  if (limits.perft_given && limits.perft_depth < 0) return;
  if (limits.perft_given && limits.perft_depth == 0) {
    // The empty path: the position itself is the one leaf.
    sync_println("\nNodes searched: 1\n");
    return;
  }
  if (!engine.pool.threads.empty()) {
    read_search_options();
    engine.start_thinking(session.position, std::move(session.history), limits, ponder_mode);
    return;
  }
  // Without search threads (tests of the loop alone), perft runs on the
  // command thread and other searches are not started.
  if (limits.perft_depth > 0) {
    std::uint64_t nodes = engine.perft_with_divide(session.position, limits.perft_depth, nullptr);
    sync_println("\nNodes searched: " + std::to_string(nodes) + "\n");
  }
}

void UciEngine::apply_held_options() {
  if (held_options_.empty()) return;
  if (engine.search_running()) {
    if (!engine.search_ending()) return;
    engine.pool.wait_for_search_finished();
  }
  const std::vector<OptionSetting> held = std::move(held_options_);
  held_options_.clear();
  for (const OptionSetting& setting : held) apply_setoption(options, setting);
}

void UciEngine::setoption(std::istringstream& is) {
  OptionSetting setting = read_setoption(is);
  if (engine.search_running() && engine.search_ending()) engine.pool.wait_for_search_finished();
  // The running search is never disturbed, nor answered before its time:
  // what it uses changes once it has ended.
  if (engine.search_running() && options.contains(setting.name)) held_options_.push_back(std::move(setting));
  else apply_setoption(options, setting);
}

bool UciEngine::execute_command(const std::string& line) {
  std::istringstream is(line);
  std::string token;
  is >> std::skipws >> token;
  if (token != "stop" && token != "ponderhit" && token != "quit") apply_held_options();

  if (token == "quit" || token == "stop") {
    if (token == "quit") engine.quit_thinking();
    else engine.stop_thinking();
  } else if (token == "ponderhit") {
    if (!engine.pool.threads.empty()) engine.ponder_hit();
  } else if (token == "ucinewgame") {
    if (!engine.pool.threads.empty()) {
      engine.finish_search();
      apply_held_options();
      engine.new_game();
    }
  } else if (token == "bench") {
    engine.finish_search();
    apply_held_options();
    std::vector<std::string> commands = bench_commands(is, session.position.to_fen());
    BenchHandlers handlers{[this](std::istringstream& s) { setoption_command(options, s); },
                           [this](std::istringstream& s) { position_command(s); },
                           [this](std::istringstream& s) { go_command(s); }, [this] { eval_command(); },
                           [this] { return session.position.to_fen(); }};
    run_bench(engine, commands, handlers);
  } else if (token == "uci") {
    std::lock_guard<std::mutex> lock(output_lock);
    std::cout << "id name " << engine_identity(true) << "\n" << options.listing() << "\nuciok" << std::endl;
  } else if (token == "setoption") {
    setoption(is);
  } else if (token == "go") {
    go_command(is);
  } else if (token == "position") {
    position_command(is);
  } else if (token == "isready") {
    sync_println("readyok");
  } else if (token == "flip") {
    session.position.flip();
  } else if (token == "d") {
    sync_println(position_display(session.position) + tb_display_lines(tablebases, session.position));
  } else if (token == "eval") {
    eval_command();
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

}  // namespace marvolt
