// libFuzzer target for the command loop: every input is a list of command
// lines run on the engine as main() starts it, search threads and network
// included. Lines that would end the process by design (a missing network or
// benchmark file, an impossible hash size), write files, or search without a
// small bound are left out, so every search stays short:
//  - a search is "bounded" when a small depth, node count, move time or
//    clock ends it; "open" ones (infinite or ponder) run until "stop";
//  - during a search the loop takes any command; before one that would wait
//    for an open search to end, "stop" is sent first, and before one that
//    changes what a running search reads (other options, "eval", "bench"),
//    the search is allowed to finish.
// Options changed by an input are set back to their defaults afterwards.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/startup.h"
#include "frontend/uci.h"
#include "search/bench.h"
#include "search/thread.h"

using namespace marvolt;

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Every option, with what an input may do to it.
enum class Use { Free, Capped, DefaultOnly, Never };
struct OptionRule {
  const char* name;
  Use use;
  double cap;
};
const OptionRule Rules[] = {
    {"Debug Log File", Use::Never, 0},  // writes files and cannot be set back to ""
    {"Contempt", Use::Free, 0},          {"Analysis Contempt", Use::Free, 0},
    {"Threads", Use::Capped, 4},         {"Hash", Use::Capped, 32},
    {"Clear Hash", Use::Free, 0},        {"Ponder", Use::Free, 0},
    {"MultiPV", Use::Free, 0},           {"Skill Level", Use::Free, 0},
    {"Move Overhead", Use::Free, 0},     {"Slow Mover", Use::Free, 0},
    {"nodestime", Use::Capped, 40},  // turns a clock into nodes: 100 ms give 4000
    {"UCI_Chess960", Use::Free, 0},      {"UCI_AnalyseMode", Use::Free, 0},
    {"UCI_LimitStrength", Use::Free, 0}, {"UCI_Elo", Use::Free, 0},
    {"UCI_ShowWDL", Use::Free, 0},       {"SyzygyPath", Use::Free, 0},  // only files with table names are opened
    {"SyzygyProbeDepth", Use::Free, 0},  {"Syzygy50MoveRule", Use::Free, 0},
    {"SyzygyProbeLimit", Use::Free, 0},  {"Use NNUE", Use::Free, 0},
    {"EvalFile", Use::DefaultOnly, 0},  // any other name ends the next search
};

OptionRegistry defaults;

const OptionRule* rule_of(const std::string& name) {
  for (const OptionRule& r : Rules)
    if (case_insensitive_equal(r.name, name)) return &r;
  return nullptr;
}

// The name and value of a "setoption" line, split as the command does.
void split_setoption(std::istringstream& is, std::string& name, std::string& value) {
  std::string token;
  is >> token;
  while (is >> token && token != "value") name += (name.empty() ? "" : " ") + token;
  while (is >> token) value += (value.empty() ? "" : " ") + token;
}

bool setoption_allowed(const std::string& line) {
  std::istringstream is(line);
  std::string word, name, value;
  is >> word;
  split_setoption(is, name, value);
  const OptionRule* rule = rule_of(name);
  if (!rule) return true;  // "No such option"
  switch (rule->use) {
    case Use::Free: return true;
    case Use::Never: return false;
    case Use::DefaultOnly: return value == defaults[name].default_value();
    case Use::Capped: return std::strtod(value.c_str(), nullptr) <= rule->cap;
  }
  return false;
}

enum class Search { None, Bounded, Open, Rejected };

// About a tenth of a second each at most under the sanitizers; benchmark
// searches come 47 at a time, so theirs are tighter still.
Search classify_go(const Position& pos, const std::string& line, bool tight = false) {
  std::istringstream is(line);
  std::string word;
  is >> word;
  bool ponder = false;
  SearchLimits l = parse_go_limits(pos, is, ponder);
  if (l.perft_depth != 0) return l.perft_depth <= (tight ? 1 : 3) ? Search::None : Search::Rejected;
  if (ponder || l.infinite) return tight ? Search::Rejected : Search::Open;
  const Color us = pos.side_to_move();
  const int scale = tight ? 20 : 1;
  bool small =
      (l.depth_limit > 0 && l.depth_limit <= (tight ? 1 : 5)) || (l.node_limit > 0 && l.node_limit <= 4000 / scale) ||
      (l.move_time > 0 && l.move_time <= 20 / scale) ||
      (l.clock_time[us] > 0 && l.clock_time[us] <= 100 / scale && l.increment[us] <= 20 / scale && l.move_time <= 0);
  return small ? Search::Bounded : Search::Rejected;
}

// A benchmark runs its searches one after the other: each must be bounded,
// its options within their caps, its positions built in.
bool bench_allowed(const Position& pos, const std::string& line) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  std::vector<std::string> args;
  while (args.size() < 6 && words >> word) args.push_back(word);
  if (args.size() >= 4 && args[3] != "default" && args[3] != "current") return false;
  // A limit that cannot end ends the process.
  if (!bench_limit_problem(args.size() >= 3 ? args[2] : "13", args.size() >= 5 ? args[4] : "depth").empty())
    return false;
  const bool tight = args.size() < 4 || args[3] == "default";
  std::istringstream rest(line);
  rest >> word;
  for (const std::string& c : bench_commands(rest, pos.to_fen())) {
    if (c.rfind("setoption", 0) == 0 && !setoption_allowed(c)) return false;
    if (c.rfind("go", 0) != 0) continue;
    Search kind = classify_go(pos, c, tight);
    if (kind == Search::Rejected || kind == Search::Open) return false;
  }
  return true;
}

// The fuzzer's one engine, for every input.
UciEngine* engine = nullptr;

struct Runner {
  UciEngine& uci = *engine;
  CommandSession& session = uci.session;
  Search running = Search::None;
  int searches = 0;

  void stop_open_search() {
    if (running == Search::Open) uci.execute_command("stop");
    running = running == Search::None ? Search::None : Search::Bounded;
  }
  void finish_search() {
    stop_open_search();
    uci.engine.pool.wait_for_search_finished();
    running = Search::None;
  }

  // False after "quit".
  bool run(const std::string& line) {
    std::istringstream is(line);
    std::string token;
    is >> token;
    if (token == "quit") return false;
    if (token == "stop") {
      uci.execute_command(line);
      if (running == Search::Open) running = Search::Bounded;
      return true;
    }
    if (token == "go") {
      Search kind = classify_go(session.position, line);
      if (kind == Search::Rejected || ++searches > 8) return true;
      stop_open_search();
      uci.execute_command(line);
      if (kind != Search::None) running = kind;
      return true;
    }
    if (token == "setoption") {
      if (!setoption_allowed(line)) return true;
      std::istringstream words(line);
      std::string name, value;
      words >> token;
      split_setoption(words, name, value);
      // An option set during a search takes effect once it has ended;
      // resizing and clearing need no more than that.
      bool waits = case_insensitive_equal(name, "Threads") || case_insensitive_equal(name, "Hash") ||
                   case_insensitive_equal(name, "Clear Hash");
      if (waits) stop_open_search();
      else finish_search();
    } else if (token == "ucinewgame") {
      stop_open_search();
    } else if (token == "bench") {
      if (!bench_allowed(session.position, line) || (searches += 4) > 8) return true;
      finish_search();
    } else if (token == "eval") {
      finish_search();
    }
    // Everything else ("position", "d", "flip", "isready", "uci",
    // "ponderhit", "compiler", unknown words) is fine during a search.
    uci.execute_command(line);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static NullBuffer null_buffer;
  std::cout.rdbuf(&null_buffer);
  std::cerr.rdbuf(&null_buffer);  // the benchmark report
  engine = new UciEngine;
  engine->start_up((*argc > 0) ? (*argv)[0] : nullptr);
  register_options(defaults);
  if (defaults.size() != std::size(Rules)) {
    std::fprintf(stderr, "command_fuzz: the option rules miss an option\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Runner runner;
  // Every input starts from the start position.
  runner.run("position startpos");
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(input, line);)
    if (!runner.run(line)) break;
  runner.finish_search();
  // Options held during the last search take effect with the next command.
  runner.run("isready");
  // Back to the defaults, so that every input starts alike.
  for (const OptionRule& r : Rules) {
    const UciOption& fresh = defaults[r.name];
    UciOption& option = engine->options[r.name];
    if (r.use != Use::Never && fresh.type() != "button" && option.text() != fresh.text())
      assign_option(option, fresh.text());
  }
  return 0;
}
