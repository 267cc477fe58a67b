// A referee run's settings: the two engines, the clocks, the schedule of
// openings and games, the files to write, and the command line that sets
// them (the flags are explained at the top of referee.cpp).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "referee/openings.h"
#include "referee/sprt.h"

namespace marvolt::referee {

struct EngineSpec {
  std::string command, name;
  std::vector<std::string> options;  // "Name=Value"
};

struct Settings {
  EngineSpec engines[2];
  double base_ms = 1000, increment_ms = 10;
  // With a node count, every move is "go nodes N": a comparison of
  // evaluations that the machine's load cannot disturb. The clocks still
  // run, so that a hang is caught; give a --tc long enough.
  long long nodes = 0;
  int games = 20;
  int skip = 0;  // games of the schedule left out before the first
  bool sprt_on = false;
  Sprt sprt;
  int concurrency = 1;
  std::string pgn_path, log_path, summary_path;
  std::vector<Opening> openings;
  bool first_always_white = false;
  bool ponder = false, chess960 = false;
  int max_plies = 500;
  int hang_grace_ms = 5000;
  int time_margin_ms = 0;
  int referee_nice = 0;  // for the game threads, which measure the engines' time
  int engine_nice = 0;   // the referee's own at start
  int progress_every = 10;
  bool debug_hangs = false, verbose = false;

  // Openings are played in pairs, each with both colours.
  bool paired() const { return !first_always_white; }
};

void print_usage(std::ostream& os);

// The settings of a command line (the arguments after the program's name);
// an empty text, or what is wrong with it.
std::string parse_arguments(const std::vector<std::string>& arguments, Settings& s);

}  // namespace marvolt::referee
