// Reading network parameter files, the default network carried inside the
// executable, choosing where a requested network is read from, and the
// check before a search that the requested network is really in memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "eval/network/network.h"

namespace marvolt {

// Reads a whole parameter file into a fresh network called `name`. The
// result is null unless every field was read, every constant matched and
// the stream is then exactly at its end (also when a block cannot be
// allocated).
NetworkPtr read_network(std::istream& in, std::string name = {});

// The default network file, part of the executable's read-only data.
struct EmbeddedNetwork {
  const unsigned char* data;
  std::size_t size;
};
EmbeddedNetwork embedded_network();

// The default network read from the executable, once per process by the
// first engine that asks, then shared by all; null only when its blocks
// could not be allocated.
NetworkPtr builtin_network();

// The network "EvalFile" names: `held` when that is its name, else read from
// the first place that works: inside the executable (default name only),
// the path as given, the executable's directory (ending in a separator).
// Only regular files are read. Null when no place works. Prints nothing.
NetworkPtr load_network(const std::string& eval_file, const std::string& executable_directory,
                        NetworkPtr held = nullptr);

// What a search start prints for "Use NNUE", the network in use and the
// current "EvalFile" value, and whether the search may go on (when not, the
// engine ends).
struct NetworkCheck {
  std::vector<std::string> lines;  // each a whole line without its newline
  bool usable;
};
NetworkCheck inspect_network(bool use_nnue, const Network* network, const std::string& eval_file);

}  // namespace marvolt
