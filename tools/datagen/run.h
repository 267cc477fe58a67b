// A data-generation run: its settings and command line, and the run itself:
// worker threads, each with an engine of its own, play games and send each
// finished game through a pipe to the run's thread, which appends it to the
// output with a single write and reports progress on standard error.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "datagen/selfplay.h"
#include "platform/cores.h"

namespace marvolt::datagen {

struct Settings {
  std::string output = "data/selfplay.txt";  // from the current directory
  SearchSettings search;
  int workers = usable_cores();
  std::uint64_t seed = 1;
  bool binary = false;                 // whole games in the binary form: an output name ending in ".mvg"
  std::uint64_t target_positions = 0;  // this run's; 0 = no target
  double time_limit = 0;               // seconds; 0 = none
};

void print_usage(std::ostream& os);

// The settings of the arguments after the program's name; an empty text, or
// what is wrong with them.
std::string parse_arguments(const std::vector<std::string>& arguments, Settings& s);

// The whole run; the program's exit status (0, or 1 after a message: a
// worker that died fails the run even when the others finished it).
// argument0 is the program's path, where the network may lie beside it.
int run(const Settings& s, const char* argument0);

}  // namespace marvolt::datagen
