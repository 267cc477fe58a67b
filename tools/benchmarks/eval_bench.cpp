// Speed of the classical evaluation on one thread: fixed sets of positions
// from random legal games, evaluated with cold caches (cleared just before
// each pass) and with warm ones (the same passes repeated). Random play leaves
// many positions lopsided, where the evaluation exits early, so a second set
// keeps only positions whose material and placement are nearly level. Also
// times the start-up tables the evaluation needs.
//
//   eval_bench [positions] [warm passes]     defaults: 4000 positions, 20 passes
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/classical.h"
#include "eval/context.h"
#include "eval/endgame.h"
#include "eval/kpk.h"

using namespace marvolt;

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Sample {
  Position pos;
  PositionState st;
};

// Positions from random games, about one ply in five from the fourth on, so
// that openings, middlegames and endings all appear with many different
// pawn structures.
std::vector<std::string> random_game_fens(int wanted, bool level_only) {
  std::vector<std::string> fens;
  Xorshift64Star rng(4007);
  while (int(fens.size()) < wanted) {
    std::vector<PositionState> states(400);
    Position pos;
    pos.set_from_fen(Position::StartFen, false, &states[0], nullptr);
    for (int ply = 1; ply < 400 && int(fens.size()) < wanted; ++ply) {
      LegalMoveList moves(pos);
      // Long shuffles without captures or pawn moves add little variety.
      if (moves.size() == 0 || pos.halfmove_clock() >= 20) break;
      // Prefer captures now and then so that games reach the ending.
      Move m = moves.begin()[rng.next() % moves.size()].move;
      if (rng.next() % 3 == 0)
        for (const ScoredMove& sm : moves)
          if (pos.is_capture(sm.move)) {
            m = sm.move;
            break;
          }
      PhaseScore psq = pos.psq_score();
      bool level = std::abs(mg_part(psq) + eg_part(psq)) / 2 <= 300;
      if (ply >= 4 && !pos.checkers() && rng.next() % 5 == 0 && (level || !level_only)) fens.push_back(pos.to_fen());
      pos.play_move(m, states[ply]);
    }
  }
  return fens;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "usage: eval_bench [positions] [warm passes]   (defaults 4000 and 20)\n"
        "Classical evaluations per second on one thread, with cold and warm caches, and the\n"
        "start-up cost of the evaluation's tables.\n");
    return 0;
  }
  int count = argc > 1 ? std::atoi(argv[1]) : 4000;
  int passes = argc > 2 ? std::atoi(argv[2]) : 20;

  double t0 = now_ms();
  init_board_tables();
  double t1 = now_ms();
  init_kpk_bitbase();
  double t2 = now_ms();
  init_endgames();
  double t3 = now_ms();
  std::printf("start-up: board tables %.1f ms, KPK bitbase %.1f ms, endgame registry %.2f ms\n", t1 - t0, t2 - t1,
              t3 - t2);

  auto thread = std::make_unique<EvalContext>();
  for (bool level_only : {false, true}) {
    std::vector<std::string> fens = random_game_fens(count, level_only);
    std::vector<std::unique_ptr<Sample>> samples;
    std::set<HashKey> pawn_keys, material_keys;
    for (const std::string& fen : fens) {
      samples.push_back(std::make_unique<Sample>());
      samples.back()->pos.set_from_fen(fen, false, &samples.back()->st, thread.get());
      pawn_keys.insert(samples.back()->pos.pawn_key());
      material_keys.insert(samples.back()->pos.material_key());
    }
    std::printf("\n%s: %zu positions, %zu pawn structures, %zu material configurations\n",
                level_only ? "nearly level positions" : "all positions", samples.size(), pawn_keys.size(),
                material_keys.size());

    long long checksum = 0;
    auto run_pass = [&] {
      for (const auto& s : samples) checksum += classical_evaluation(s->pos);
    };

    // Cold: every pass starts from empty caches, so each distinct pawn
    // structure and material configuration is computed once per pass.
    double cold_ms = 0;
    for (int p = 0; p < passes; ++p) {
      thread->pawn_cache.clear();
      thread->material_cache.clear();
      double a = now_ms();
      run_pass();
      cold_ms += now_ms() - a;
    }
    // Warm: the same passes with the caches kept.
    double warm_ms = 0;
    for (int p = 0; p < passes; ++p) {
      double a = now_ms();
      run_pass();
      warm_ms += now_ms() - a;
    }

    double evals = double(samples.size()) * passes;
    std::printf("cold caches: %.0f evaluations/s (%.0f ns each)\n", evals / cold_ms * 1000, cold_ms * 1e6 / evals);
    std::printf("warm caches: %.0f evaluations/s (%.0f ns each)\n", evals / warm_ms * 1000, warm_ms * 1e6 / evals);
    std::printf("checksum %lld\n", checksum);
  }
  return 0;
}
