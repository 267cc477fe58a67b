// Reading speed and memory of the trainer's sample loading, for comparing
// the data forms (text, xz text, .mvg games):
//
//   data_bench [--threads N] FILE...
//
// prints the positions read, the time, positions per second, and the
// process's peak resident memory per position held.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/tables.h"
#include "trainer/samples.h"

using namespace marvolt;

int main(int argc, char** argv) {
  int threads = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (argv[i][0] == '-') return std::fprintf(stderr, "usage: data_bench [--threads N] FILE...\n"), 2;
    else files.push_back(argv[i]);
  }
  if (files.empty() || threads < 1) return std::fprintf(stderr, "usage: data_bench [--threads N] FILE...\n"), 2;
  init_board_tables();
  const auto start = std::chrono::steady_clock::now();
  std::vector<trainer::Sample> samples;
  if (!trainer::load_samples(files, samples, threads, std::size_t(-1))) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peak = double(usage.ru_maxrss) * 1024;
  std::printf(
      "%zu positions in %.2f s with %d threads: %.0f positions/s; peak memory %.1f MB, %.1f bytes a position "
      "(a sample is %zu)\n",
      samples.size(), seconds, threads, double(samples.size()) / seconds, peak / 1e6,
      peak / double(std::max<std::size_t>(samples.size(), 1)), sizeof(trainer::Sample));
  return 0;
}
