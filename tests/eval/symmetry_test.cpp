// Colour symmetry: a position and its colour-mirrored twin evaluate the same
// from the side to move. Most sign and orientation faults break it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "eval/classical.h"
#include "eval_support.h"
#include "search/bench_positions.h"

namespace marvolt {
namespace {

// Plays the moves after " moves " in a FEN entry on a chain of state records.
struct GamePosition {
  Position pos;
  std::vector<PositionState> states = std::vector<PositionState>(64);
  GamePosition(const std::string& entry, bool chess960) {
    std::size_t at = entry.find(" moves ");
    pos.set_from_fen(entry.substr(0, at), chess960, &states[0], &test::eval_thread());
    if (at == std::string::npos) return;
    std::istringstream moves(entry.substr(at + 7));
    std::string token;
    for (int ply = 1; moves >> token; ++ply)
      for (const ScoredMove& m : LegalMoveList(pos))
        if (move_text(m.move, chess960) == token) {
          pos.play_move(m.move, states[ply]);
          break;
        }
  }
};

// Evaluates the position, flips it, evaluates again and flips it back.
void expect_symmetric(Position& pos, const std::string& where) {
  EvalContext& thread = test::eval_thread();
  Value v = classical_evaluation(pos, thread.material_cache, thread.pawn_cache, ZeroScore, nullptr);
  std::string fen = pos.to_fen();
  pos.flip();
  Value flipped = classical_evaluation(pos, thread.material_cache, thread.pawn_cache, ZeroScore, nullptr);
  pos.flip();
  EXPECT_EQ(v, flipped) << where << ": " << fen;
}

TEST(ColourSymmetry, BenchmarkPositions) {
  bool chess960 = false;
  int checked = 0;
  for (const std::string& entry : default_bench_list) {
    if (entry.find("setoption") != std::string::npos) {
      chess960 = entry.find("value true") != std::string::npos;
      continue;
    }
    GamePosition g(entry, chess960);
    expect_symmetric(g.pos, "bench " + std::to_string(++checked));
  }
  EXPECT_EQ(checked, 47);
}

// Random legal games from the start position and from a Chess960 one, every
// position along the way.
TEST(ColourSymmetry, RandomGames) {
  Xorshift64Star rng(20261220);
  int checked = 0;
  for (int game = 0; game < 60; ++game) {
    bool chess960 = game % 4 == 3;
    std::string fen = chess960 ? "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1" : Position::StartFen;
    std::vector<PositionState> states(256);
    Position pos;
    pos.set_from_fen(fen, chess960, &states[0], &test::eval_thread());
    for (int ply = 1; ply < 200; ++ply) {
      LegalMoveList moves(pos);
      if (moves.size() == 0 || pos.halfmove_clock() >= 100) break;
      expect_symmetric(pos, "game " + std::to_string(game) + " ply " + std::to_string(ply));
      ++checked;
      pos.play_move(moves.begin()[rng.next() % moves.size()].move, states[ply]);
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(checked, 3000);
}

}  // namespace
}  // namespace marvolt
