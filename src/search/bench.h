// The benchmark: a fixed list of positions turned into UCI commands and run
// through the command loop's own handlers; the node total is the search's
// fingerprint. The report goes to standard error.
#pragma once

#include <functional>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "search/bench_positions.h"

namespace marvolt {

// Why the searches of a benchmark with this limit and limit type would not
// end by themselves ("infinite", "ponder", "mate", "depth 0", ...), or "".
std::string bench_limit_problem(const std::string& limit, const std::string& limit_type);

// The commands of "bench [hash] [threads] [limit] [source] [limit type] [eval type]"
// from the words after "bench". Throws FatalError (the engine ends with
// status 1, the reason on standard error) if the position file cannot be
// opened or is a folder, or if the searches would not end by themselves.
std::vector<std::string> bench_commands(std::istream& args, const std::string& current_fen);

// The command loop's handlers, each given the words after its command word.
struct BenchHandlers {
  std::function<void(std::istringstream&)> setoption;
  std::function<void(std::istringstream&)> position;
  std::function<void(std::istringstream&)> go;
  std::function<void()> eval;
  std::function<std::string()> current_fen;
};

// Runs the commands, waits for every search, and reports time, nodes and speed.
class Engine;
void run_bench(Engine& engine, const std::vector<std::string>& commands, const BenchHandlers& handlers);

}  // namespace marvolt
