// Self-play training data (datagen/run.h): several worker threads, each
// with an engine of its own, play games that the run's thread appends
// to the output. An output name ending in ".mvg" receives whole games in
// the binary form (games/game_file.h) in place of text lines.
//
//   datagen [--output PATH (default data/selfplay.txt)] [--nodes N | --depth N] [--workers N] [--seed N]
//           [--positions N] [--time SECONDS] [--hash MB] [--nnue] [--eval-file PATH]
//           [--node-jitter PERCENT] [--chess960 PERCENT]
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "datagen/run.h"

int main(int argc, char* argv[]) {
  using namespace marvolt::datagen;
  Settings s;
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    print_usage(std::cout);
    return 0;
  }
  if (std::string problem = parse_arguments({argv + 1, argv + argc}, s); !problem.empty()) {
    std::cerr << "datagen: " << problem << "\n";
    print_usage(std::cerr);
    return 2;
  }
  return run(s, argv[0]);
}
