// Trains the engine's network on self-play positions and writes it as a
// parameter file the engine loads.
//
//   trainer --data FILE [--data FILE ...] [--out DIR] [--epochs N] [--batch N] [--lr X] [--lr-decay X]
//           [--quantised-from EPOCH] [--mirror 0|1] [--regions 0|1] [--row-lr X] [--row-decay X] [--lambda X] [--scale
//           CP] [--threads N] [--validation N] [--seed N] [--max-per-file N]
//           [--start CHECKPOINT|NETWORK] [--check N] [--duplicates 0|1] [--ema DECAY] [--max-skipped N] [--start-over]
//
// DIR (default data/trainer, from the current directory) receives checkpoint.bin and
// epoch-N.nnue after every epoch, best.nnue whenever the validation loss
// is the lowest so far, and network.nnue at the end; a run finding
// checkpoint.bin in DIR resumes from it. With --ema the trainer also keeps
// an exponential moving average of the weights (DECAY per batch, such as
// 0.999), written as epoch-N-ema.nnue and kept in average.bin. --start
// begins a fresh run from another run's weights: its checkpoint, or a
// network file such as the default network.
// The last --validation positions (whole games, since a game's positions
// stand together) are held out. A position that occurs more than once
// keeps only its first record (--duplicates 1 keeps them all), so that the
// held-out positions never occur among the training ones. Data files hold
// "FEN;score;result;bestmove" lines, plain or xz-compressed, or whole games
// in the binary form (".mvg", ".mvg.xz").
#include <cstring>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/tables.h"
#include "games/output_file.h"
#include "trainer/training.h"

int main(int argc, char** argv) {
  using namespace marvolt;
  trainer::Config cfg;
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    trainer::print_usage(stdout);
    return 0;
  }
  if (std::string problem = trainer::parse_arguments({argv + 1, argv + argc}, cfg); !problem.empty()) {
    std::fprintf(stderr, "trainer: %s\n", problem.c_str());
    trainer::print_usage(stderr);
    return 2;
  }
  games::fail_writes_past_size_limit();
  init_board_tables();
  return trainer::train(cfg);
}
