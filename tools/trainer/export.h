// Turning the float network into the engine's parameter file, and checking
// the file by loading it with the engine's own loader and comparing the
// engine's integer evaluation with the float network's on given positions.
#pragma once

#include <string>
#include <vector>

#include "trainer/model.h"

namespace marvolt::trainer {

// Written whole or not at all: `path` keeps its old content on a failure,
// whose reason goes to `error` when given.
bool export_network(const Network& net, const std::string& path, std::string* error = nullptr);

// The reverse: a parameter file read with the engine's loader into float
// weights. The file's rows become the HalfKP rows and the shared rows start
// at zero, so that exporting the result gives the same file back; training
// on from it then spreads what the data teaches over the shared rows again.
bool import_network(const std::string& path, Network& net);

struct ExportCheck {
  bool loaded = false;
  std::size_t positions = 0;
  double mean_difference = 0;  // |engine network_score - float output|, engine units
  double max_difference = 0;
  double max_sum = 0;  // largest |transformer sum| of the float network, in activation units
  // |engine - the trainer's own integer forward pass|: zero unless the two disagree.
  double max_integer_difference = 0;
};
ExportCheck check_export(const Network& net, const std::string& path, const std::vector<Sample>& samples);

}  // namespace marvolt::trainer
