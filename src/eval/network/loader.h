// Reading network parameter files, the default network carried inside the
// executable, choosing where a requested network is read from, and the
// check before a search that the requested network is really in memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace marvolt {

// Reads a whole parameter file into fresh blocks. Only when every field was
// read, every constant matched and the stream is then exactly at its end do
// the fresh blocks replace the live ones; otherwise (also when a block cannot
// be allocated) the live blocks stay as they were and the result is false.
bool read_network(std::istream& in);

// The default network file, part of the executable's read-only data.
struct EmbeddedNetwork {
  const unsigned char* data;
  std::size_t size;
};
EmbeddedNetwork embedded_network();

// The "EvalFile" value of the last successful read; empty until then.
const std::string& loaded_network_name();

// What a search start prints for the current "EvalFile" value, and whether
// the search may go on (when not, the engine ends).
struct NetworkCheck {
  std::vector<std::string> lines;  // each a whole line without its newline
  bool usable;
};
NetworkCheck inspect_network(const std::string& eval_file);

namespace Eval::NNUE {

// Sets use_network from "Use NNUE" and, when the network is wanted and
// "EvalFile" is not the loaded one, reads it from the first place that
// works: inside the executable (default name only), the path as given, the
// executable's directory (ending in a separator). Only regular files are
// read. Prints nothing.
void init(bool use_nnue, const std::string& eval_file, const std::string& executable_directory);

}  // namespace Eval::NNUE

}  // namespace marvolt
