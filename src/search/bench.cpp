/*
 * Builds the benchmark as a list of command lines, then plays that list through the handlers it is
 * given. bench_commands fills in defaults, refuses limits that would not end a search, and expands
 * each position into an optional evaluation switch, a "position" and a search command. run_bench
 * takes the lines in order and waits for each search before the next command, so positions never
 * overlap and the node counts can be summed.
 */
#include "search/bench.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include "search/engine.h"

namespace marvolt {

std::string bench_limit_problem(const std::string& limit, const std::string& limit_type) {
  if (limit_type == "eval" || limit_type == "perft") return "";
  const std::string how = " (use depth, nodes or movetime with a limit of 1 or more, perft or eval)";
  if (limit_type != "depth" && limit_type != "nodes" && limit_type != "movetime")
    return "Unable to run bench: limit type " + limit_type + " never ends by itself" + how;
  // 0, or a number the search cannot read, would mean no limit at all.
  std::int64_t value = 0;
  // from_chars takes no leading space or "+", and the check of end refuses trailing text: "13x"
  // stops at the "x" and fails. A depth must also fit an int, so 2147483648 passes for nodes but
  // not for depth.
  auto [end, error] = std::from_chars(limit.data(), limit.data() + limit.size(), value);
  bool whole = error == std::errc() && end == limit.data() + limit.size() && value >= 1 &&
               (limit_type != "depth" || value <= std::numeric_limits<int>::max());
  return whole ? "" : "Unable to run bench: " + limit_type + " " + limit + " never ends by itself" + how;
}

std::vector<std::string> bench_commands(std::istream& args, const std::string& current_fen) {
  std::string words[6] = {"16", "1", "13", "default", "depth", "mixed"};
  // Words replace the defaults from left to right and the first missing one ends the loop: "64 2"
  // gives hash 64 and 2 threads, with depth 13 on the default list unchanged.
  for (std::string& w : words) {
    std::string token;
    if (!(args >> token)) break;
    w = token;
  }
  const std::string& hash = words[0];
  const std::string& threads = words[1];
  const std::string& limit = words[2];
  const std::string& source = words[3];
  const std::string& limit_type = words[4];
  const std::string& eval_type = words[5];
  const std::string search = limit_type == "eval" ? "eval" : "go " + limit_type + " " + limit;
  // Nothing reads "stop" while the benchmark runs: a search that does not end
  // by itself would never end.
  if (std::string problem = bench_limit_problem(limit, limit_type); !problem.empty()) {
    throw FatalError(problem, true);
  }

  std::vector<std::string> entries;
  if (source == "default") {
    entries = default_bench_list;
  } else if (source == "current") {
    entries.push_back(current_fen);
  } else {
    // A folder opens as a stream that reads nothing: it is no position file.
    std::error_code error;
    std::ifstream file;
    if (!std::filesystem::is_directory(source, error)) file.open(source);
    if (!file.is_open()) {
      throw FatalError("Unable to open file " + source, true);
    }
    for (std::string line; std::getline(file, line);)
      if (!line.empty()) entries.push_back(line);
  }

  // The options come before "ucinewgame" because run_bench restarts its clock there, which keeps
  // the time they take out of the result.
  std::vector<std::string> list = {"setoption name Threads value " + threads, "setoption name Hash value " + hash,
                                   "ucinewgame"};
  int counter = 0;
  for (const std::string& entry : entries) {
    // Option lines are passed on as they stand and leave counter alone, so they do not shift the
    // alternation of "mixed".
    if (entry.find("setoption") != std::string::npos) {
      list.push_back(entry);
      continue;
    }
    // "mixed" gives positions 0, 2, 4 the classical evaluation and 1, 3, 5 NNUE. Any other
    // unlisted word adds no switch, and the current setting stays.
    if (eval_type == "classical" || (eval_type == "mixed" && counter % 2 == 0))
      list.emplace_back("setoption name Use NNUE value false");
    else if (eval_type == "NNUE" || (eval_type == "mixed" && counter % 2 == 1))
      list.emplace_back("setoption name Use NNUE value true");
    list.push_back("position fen " + entry);
    list.push_back(search);
    ++counter;
  }
  // Ends with NNUE on, whichever evaluation the last position used.
  list.emplace_back("setoption name Use NNUE value true");
  return list;
}

void run_bench(Engine& engine, const std::vector<std::string>& commands, const BenchHandlers& handlers) {
  std::size_t n = 0;
  // Counts the commands that print a "Position" header below, so that k runs from 1 to n.
  for (const std::string& c : commands) n += c.rfind("go ", 0) == 0 || c.rfind("eval", 0) == 0;

  std::int64_t start = engine.now();
  std::uint64_t nodes = 0;
  std::size_t k = 1;
  for (const std::string& command : commands) {
    std::istringstream is(command);
    std::string token;
    is >> token;
    if (token == "go" || token == "eval") {
      std::cerr << "\nPosition: " << k++ << "/" << n << " (" << handlers.current_fen() << ")" << std::endl;
      if (token == "go") {
        handlers.go(is);
        // The node counter is read only after this wait, when the search has its final count.
        engine.pool.wait_for_search_finished();
        // A search that met a fatal condition ends the benchmark; the
        // engine then ends.
        if (engine.failed()) return;
        nodes += engine.pool.nodes_searched();
      } else {
        handlers.eval();
      }
    } else if (token == "setoption") {
      handlers.setoption(is);
    } else if (token == "position") {
      handlers.position(is);
    } else if (token == "ucinewgame") {
      // Clears the pool directly, without stopping a search first: every earlier "go" has already
      // been waited for.
      engine.pool.clear_search_state();
      start = engine.now();  // the clearing is not counted
    }
  }

  // The engine's clock never runs back: at least 1 ms.
  std::int64_t elapsed_ms = engine.now() - start + 1;
  // Multiplying before dividing keeps the precision: 5000000 nodes in 2000 ms give 2500000 per
  // second. Time spent in "eval" commands counts, though they add no nodes.
  std::cerr << "\n==========================="
            << "\nTotal time (ms) : " << elapsed_ms << "\nNodes searched  : " << nodes
            << "\nNodes/second    : " << 1000 * nodes / std::uint64_t(elapsed_ms) << std::endl;
}

}  // namespace marvolt
