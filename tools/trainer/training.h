// A training run of the trainer: its settings and command line, and the
// run itself (read the data, start or resume, train the epochs, export and
// check the network), so that the program around it is only a main.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cores.h"
#include "trainer/model.h"
#include "trainer/samples.h"

namespace marvolt::trainer {

struct Config {
  std::vector<std::string> data;
  std::string out = "data/trainer";
  std::string start;
  int epochs = 20;
  int batch = 16384;
  float lr = 1e-3f;
  float lr_decay = 0.9f;
  float row_decay = 0.0f;
  float row_lr = 1.0f;
  bool regions = true;
  bool mirror = true;
  int quantised_from = 1 << 30;  // first epoch (from 0) trained through the integer forward pass
  LossConfig loss;
  int threads = usable_cores();
  std::size_t validation = 100000;
  std::uint64_t seed = 1;
  std::size_t max_per_file = SIZE_MAX;
  std::uint64_t max_skipped = DefaultMaxSkipped;  // unusable lines a file may have
  std::size_t check = 10000;
  bool duplicates = false;  // keep repeated positions
  float ema = 0.0f;         // per-batch decay of the weight average; 0: none
  bool start_over = false;  // ignore the checkpoint in the output folder
};

// The settings of the arguments after the program's name; an empty text, or
// what is wrong with them.
std::string parse_arguments(const std::vector<std::string>& arguments, Config& cfg);
void print_usage(std::FILE* to);

// The whole run, its progress on standard error; the program's exit status
// (0, or 1 after a message). The board's tables must have been set up.
int train(const Config& cfg);

}  // namespace marvolt::trainer
