// Tablebase probe speed: WDL probes per second with warm mappings over a mix
// of 3- and 4-piece positions, and the time of a root ranking.
// Usage: tb_bench [SYZYGY_PATH] [POSITIONS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/tables.h"
#include "positions/table_positions.h"
#include "tablebases/probe.h"

using namespace marvolt;

namespace {

// set_from_fen is given the address of st, so the benchmark keeps its samples behind unique_ptr:
// neither member moves when the vector grows.
struct Sample {
  PositionState st;
  Position pos;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "usage: tb_bench [syzygy folder] [positions]   (defaults %s/syzygy and 20000)\n"
        "Tablebase WDL probes per second with warm mappings, and the time of root rankings.\n",
        MARVOLT_SHARED_DIR);
    return 0;
  }
  init_board_tables();
  const std::string dir = argc > 1 ? argv[1] : std::string(MARVOLT_SHARED_DIR) + "/syzygy";
  const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
  TablebaseRegistry tables;
  tables.init(dir, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
  // A registry that reports zero pieces ends the run with status 1 before a position is drawn.
  if (tables.max_pieces() == 0) return 1;

  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(dir))
    if (file.path().extension() == ".rtbw") names.push_back(file.path().stem().string());
  // Directory order is unspecified. Sorting the names lets the fixed seed below pick the same
  // positions on each run over the same set of tables.
  std::sort(names.begin(), names.end());

  std::mt19937_64 rng(42);
  std::vector<std::unique_ptr<Sample>> samples;
  int three = 0;
  while (int(samples.size()) < count) {
    const std::string& name = names[rng() % names.size()];
    auto s = std::make_unique<Sample>();
    s->pos.set_from_fen(positions::random_fen(name, rng), false, &s->st, nullptr);
    const Color us = s->pos.side_to_move();
    // The side to move could capture the enemy king here, so the position is illegal and another
    // is drawn. The loop runs until count positions have been accepted.
    if (s->pos.attackers_of(s->pos.king_square(opposite(us))) & s->pos.pieces(us)) continue;
    three += popcount(s->pos.pieces()) == 3;
    samples.push_back(std::move(s));
  }

  auto cold = std::chrono::steady_clock::now();
  // Sums the results of all six passes, the first and the five warm ones. Printing it keeps the
  // probes from being optimised away and gives a number to compare between runs.
  long checksum = 0;
  for (auto& s : samples) {
    TbStatus status = Success;
    checksum += query_wdl(tables, s->pos, status);
  }
  const double cold_time = seconds_since(cold);

  const int rounds = 5;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (auto& s : samples) {
      TbStatus status = Success;
      checksum += query_wdl(tables, s->pos, status);
    }
  // With the default 20000 positions the five rounds make 100000 probes, so 0.05 s would print as
  // 2000000 per second and 500 ns per probe.
  const double warm_time = seconds_since(start);
  std::printf("positions %d (%d with 3 pieces), first pass %.3f s (maps the files)\n", count, three, cold_time);
  std::printf("WDL probes per second, warm: %.0f (%.0f ns per probe, checksum %ld)\n",
              rounds * double(count) / warm_time, warm_time * 1e9 / (rounds * double(count)), checksum);

  // Three four-piece roots with White to move: rook against knight, queen against rook, and two
  // pawns against the bare king.
  for (const char* fen :
       {"8/8/8/3R4/8/2K2n2/k7/8 w - - 0 60", "8/8/3k4/8/8/2r5/8/1QK5 w - - 0 1", "8/8/8/4k3/8/8/3PP3/4K3 w - - 0 1"}) {
    Sample root;
    root.pos.set_from_fen(fen, false, &root.st, nullptr);
    std::vector<TbRootMove> base;
    for (const ScoredMove& sm : LegalMoveList(root.pos)) base.push_back({sm.move});
    const int repeats = 200;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
      // Each repeat ranks a new copy, so changes made to the list by one ranking can't reach the
      // next. The time of the copy is part of the average.
      std::vector<TbRootMove> moves = base;
      tb_rank_root_moves(tables, root.pos, moves, TbProbeOptions{});
    }
    const double per = seconds_since(t0) / repeats;
    std::printf("root ranking of %s (%zu moves): %.1f us\n", fen, base.size(), per * 1e6);
  }
  return 0;
}
