// The material table: phase, imbalance, the choice of endgame evaluators and
// the default scale factors of pawnless sides.
#include <gtest/gtest.h>

#include "eval/material.h"
#include "eval_support.h"

namespace marvolt {
namespace {

using test::TestPosition;

MaterialInfo& material_of(TestPosition& t) { return lookup_material(t.pos, test::eval_thread().material_cache); }

TEST(Material, StartPosition) {
  TestPosition t(Position::StartFen);
  MaterialInfo& m = material_of(t);
  EXPECT_EQ(m.phase, 128);
  EXPECT_EQ(m.imbalance, 0);
  EXPECT_EQ(m.evaluator, nullptr);
  EXPECT_EQ(m.scaling[White], nullptr);
  EXPECT_EQ(m.scaling[Black], nullptr);
  EXPECT_EQ(m.factor[White], 64);
  EXPECT_EQ(m.factor[Black], 64);
}

TEST(Material, Phase) {
  struct Case {
    const char* fen;
    int phase;
  } cases[] = {
      {"3qk2r/8/8/8/8/8/8/3QK2R w - - 0 1", 41},         // npm 7628
      {"r2qk2r/8/8/8/8/8/8/R2QK2R w - - 0 1", 70},       // npm 10180
      {"rnb1kbnr/8/8/8/8/8/8/RNB1KBNR w - - 0 1", 85},   // npm 11528
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0},             // npm 1276, below the endgame limit
      {"rnbqkbnr/8/8/8/8/8/8/RNBQKBNR w - - 0 1", 128},  // npm 16604, above the middlegame limit
  };
  for (const auto& c : cases) {
    TestPosition t(c.fen);
    EXPECT_EQ(material_of(t).phase, c.phase) << c.fen << " npm " << t.pos.non_pawn_material();
  }
}

// Bishop pair against knight and pawn: bonus(White) = 1438 + 2 * (65 + 42)
// = 1652, bonus(Black) = (38 + 36) + (-62 + 9 + 255) = 276, (1652 - 276) / 16.
TEST(Material, Imbalance) {
  TestPosition t("4kn2/p7/8/8/8/8/8/2B1KB2 w - - 0 1");
  EXPECT_EQ(material_of(t).imbalance, 86);
  t.pos.flip();
  EXPECT_EQ(material_of(t).imbalance, -86);
}

TEST(Material, EvaluatorChoice) {
  {
    TestPosition t("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");  // lone king against rook
    MaterialInfo& m = material_of(t);
    EXPECT_EQ(m.evaluator, &bare_king_mate[White]);
    EXPECT_EQ(m.imbalance, 0);
  }
  {
    TestPosition t("4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1");  // registered KNNK wins over the bare-king rule
    MaterialInfo& m = material_of(t);
    EXPECT_NE(m.evaluator, nullptr);
    EXPECT_EQ(m.evaluator, endgame_registry.value_evaluator(t.pos.material_key()));
  }
  {
    TestPosition t("4k3/4r3/8/8/8/8/4P3/3RK3 w - - 0 1");  // KRPKR: registered scaling only
    MaterialInfo& m = material_of(t);
    EXPECT_EQ(m.evaluator, nullptr);
    EXPECT_EQ(m.scaling[White], endgame_registry.scale_evaluator(t.pos.material_key()));
    EXPECT_EQ(m.imbalance, 0);
  }
  {
    TestPosition t("4k3/8/8/8/8/8/1ppr4/Q3K3 w - - 0 1");  // queen against rook and pawns
    EXPECT_EQ(material_of(t).scaling[White], &queen_vs_rook_pawns_scaling[White]);
  }
  {
    TestPosition t("4k3/8/8/8/8/8/PP6/4K3 w - - 0 1");  // pawns against a bare king
    EXPECT_EQ(material_of(t).scaling[White], &pawns_vs_bare_king_scaling[White]);
  }
  {
    TestPosition t("4k3/p7/8/8/8/8/P7/4K3 w - - 0 1");  // one pawn each
    MaterialInfo& m = material_of(t);
    EXPECT_EQ(m.scaling[White], &pawn_vs_pawn_scaling[White]);
    EXPECT_EQ(m.scaling[Black], &pawn_vs_pawn_scaling[Black]);
  }
  {
    TestPosition t("4k3/pp6/8/8/8/8/P7/4K3 w - - 0 1");  // two pawns against one
    MaterialInfo& m = material_of(t);
    EXPECT_EQ(m.scaling[White], nullptr);
    EXPECT_EQ(m.scaling[Black], nullptr);
    EXPECT_EQ(m.factor[White], 64);
    EXPECT_EQ(m.factor[Black], 64);
  }
}

// Pawnless default factors. Rook against a lone minor is a registered Value
// ending and never reaches the factor rule; it shows when the minor has a pawn.
TEST(Material, PawnlessFactors) {
  struct Case {
    const char* what;
    const char* fen;
    int white_factor, black_factor;
  } cases[] = {
      {"bishop against a bare king", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 0, 0},
      {"rook against bishop and pawn", "4k3/1b6/p7/8/8/8/8/R3K3 w - - 0 1", 4, 64},
      {"rook against knight and pawn", "4k3/1n6/p7/8/8/8/8/R3K3 w - - 0 1", 4, 64},
      {"rook and bishop against rook", "4k3/r7/8/8/8/8/8/RB2K3 w - - 0 1", 14, 14},
      {"rook against bishop, a registered ending", "4k3/1b6/8/8/8/8/8/R3K3 w - - 0 1", 64, 64},
  };
  for (const auto& c : cases) {
    TestPosition t(c.fen);
    MaterialInfo& m = material_of(t);
    EXPECT_EQ(m.factor[White], c.white_factor) << c.what;
    EXPECT_EQ(m.factor[Black], c.black_factor) << c.what;
  }
}

}  // namespace
}  // namespace marvolt
