// Endgame evaluators and their registry: the values of the Value family, the
// verdicts of the scale-factor family, and the registration of both colours.
#include <gtest/gtest.h>

#include <string>

#include "eval/classical.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval_support.h"

namespace marvolt {
namespace {

using test::TestPosition;

// The FEN fixes the side to move, so one placement can appear twice with opposite signs: KPK with
// the pawn on e6 is 10213 with the strong side to move and -10213 with the weak side. A draw is 0
// from either side.
struct ValueCase {
  const char* what;
  const char* fen;
  Value expected;  // side to move's view
};

// Every value case holds again for the colour-mirrored position.
const ValueCase ValueCases[] = {
    {"KPK won, pawn on e6, strong side to move", "8/3K3k/4P3/8/8/8/8/8 w - - 0 1", 10213},
    {"KPK won, pawn on e6, weak side to move", "8/3K3k/4P3/8/8/8/8/8 b - - 0 1", -10213},
    {"KPK rook pawn with the defender in front", "8/k7/8/8/8/8/P7/1K6 w - - 0 1", 0},
    {"KNNK, strong side to move", "4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1", 0},
    {"KNNK, weak side to move", "4k3/8/8/8/8/8/8/1N2K1N1 b - - 0 1", 0},
    // 1276 + edge_push_bonus(e6) 45 + closeness_bonus at distance 2 100 + 10000
    {"KRK", "8/8/4k3/8/4K3/8/8/7R w - - 0 1", 11421},
    {"KRK, lone king to move", "8/8/4k3/8/4K3/8/8/7R b - - 0 1", -11421},
    {"KRK, lone king stalemated", "k7/8/K7/8/8/8/8/1R6 b - - 0 1", 0},
    // 13660 - 20 * 2 + 420 * 7: the dark-squared bishop's corner
    {"KBNK, defender in the bishop's corner", "8/8/8/8/8/2K5/8/k1B1N3 w - - 0 1", 16560},
    {"KBNK, defender in the other corner", "8/8/8/8/8/2K5/8/k2BN3 w - - 0 1", 13620},
    {"KRKB, edge_push_bonus of h8", "b6k/8/8/8/8/8/8/R3K3 w - - 0 1", 90},
    {"KRKN: 90 + 20 * 3 - 20", "7k/8/8/4n3/8/2K5/8/R7 w - - 0 1", 130},
    {"KQKR: 1442 + 90 - 20 * 4", "7k/1r6/8/8/3K4/8/8/Q7 w - - 0 1", 1452},
    {"KNNKP: 208 + 2 * 90 - 10 * 1", "7k/7p/8/8/8/2K5/8/2NN4 w - - 0 1", 378},
    {"KRKP, pawn in front of the strong king: 1380 - 3", "R7/8/8/4p3/8/8/4K3/7k w - - 0 1", 1377},
    {"KRKP, pawn escorted far from the strong king: 80 - 8 * 6", "K6R/8/8/8/8/2k5/2p5/8 w - - 0 1", 32},
    {"KBBK with bishops on both colours: 1650 + 90 + 100 + 10000", "7k/8/5K2/8/8/8/8/2B2B2 w - - 0 1", 11840},
    // closeness_bonus at distance 3 only: the c-pawn on its seventh draws
    {"KQKP, bishop pawn on the seventh beside its king", "7Q/8/8/4K3/8/8/1kp5/8 w - - 0 1", 80},
    {"KQKP, centre pawn on the seventh", "7Q/8/8/4K3/8/8/2kp4/8 w - - 0 1", 80 + 2474},
};

// The expected numbers are exact sums, so a change to one bonus shows up here. The two KBNK rows
// isolate the corner term: both start from 13660 - 40 = 13620, and only the bishop's corner adds
// 420 * 7 = 2940, giving 16560.
TEST(EndgameValues, WorkedPositions) {
  for (const auto& c : ValueCases) {
    TestPosition t(c.fen);
    EXPECT_EQ(classical_evaluation(t.pos), c.expected) << c.what;
    // The flip exchanges the side to move along with the colours, so the expected value keeps its
    // sign: KRK with the lone king to move stays at -11421.
    t.pos.flip();
    EXPECT_EQ(classical_evaluation(t.pos), c.expected) << c.what << " (colours exchanged)";
  }
}

// The halfmove clock of 30 makes evaluate() damp the classical value to 70 %, and a drawn 0 must
// come out as 0.
TEST(EndgameValues, KnnkIsDrawnAfterDamping) {
  TestPosition t("4k3/8/8/8/8/8/8/1N2K1N1 w - - 30 60");
  EXPECT_EQ(evaluate(t.pos), 0);
}

// The factor belongs to the colour in the strong field, whichever side is to move. NoScale means
// that an evaluator was found but gave no factor. The two bishop endings differ only in the
// bishop: on d2 it runs on dark squares and cannot cover the light corner a8, hence 0, while on e2
// it can.
const test::ScaleCase EndgameScaleCases[] = {
    {"KRPKR, defender on the queening square, rook on its first rank, weak side to move",
     "4k3/R7/4P3/4K3/8/8/8/1r6 b - - 0 1", White, 0},
    {"KRPKR, the same with the strong side to move and the king next to the pawn", "4k3/R7/4P3/4K3/8/8/8/1r6 w - - 0 1",
     White, 0},
    {"rook pawns on both wings against a bare king", "8/k7/8/8/8/P6P/8/4K3 w - - 0 1", White, NoScale},
    {"doubled rook pawns with the defending king in front", "8/k7/8/8/P7/P7/8/4K3 w - - 0 1", White, 0},
    {"one pawn each, the strong pawn far advanced", "8/8/1P6/8/8/k7/7p/4K3 w - - 0 1", White, NoScale},
    {"bishop and wrong rook pawn", "k7/8/P7/8/8/8/3B4/4K3 w - - 0 1", White, 0},
    {"bishop and right rook pawn", "k7/8/P7/8/8/8/4B3/4K3 w - - 0 1", White, NoScale},
    {"KBPKB, defending king blocks on a light square", "8/8/4k3/8/4P3/8/2B5/K6b w - - 0 1", White, 0},
    {"KBPKN, defending king blocks the pawn", "8/4k3/8/8/4P3/8/2B5/K6n w - - 0 1", White, 0},
};

TEST(EndgameScaling, WorkedPositions) {
  EvalContext& thread = test::eval_thread();
  for (const auto& c : EndgameScaleCases) {
    TestPosition t(c.fen);
    MaterialInfo& m = lookup_material(t.pos, thread.material_cache);
    // ASSERT ends the whole test on a null entry, which keeps the next line from calling apply()
    // through it; a wrong factor only fails its own row.
    ASSERT_NE(m.scaling[c.strong], nullptr) << c.what;
    EXPECT_EQ(int(m.scaling[c.strong]->apply(t.pos)), c.expected) << c.what;
    t.pos.flip();
    // The material has changed hands, so the entry is looked up again and the evaluator is read
    // under the other colour. The factor itself must not change.
    MaterialInfo& f = lookup_material(t.pos, thread.material_cache);
    ASSERT_NE(f.scaling[opposite(c.strong)], nullptr) << c.what;
    EXPECT_EQ(int(f.scaling[opposite(c.strong)]->apply(t.pos)), c.expected) << c.what << " (colours exchanged)";
  }
}

// Each code is set up with either colour as the strong side. The key must lead to an evaluator for
// just that colour, so mirrored material needs a key of its own, and the other family must not
// know the key.
TEST(EndgameRegistry, EveryCodeForBothColours) {
  // KRK is not listed because the material lookup gives it bare_king_mate instead of a registered
  // evaluator.
  const char* value_codes[] = {"KPK", "KNNK", "KBNK", "KRKP", "KRKB", "KRKN", "KQKP", "KQKR", "KNNKP"};
  const char* scale_codes[] = {"KRPKR", "KRPKB", "KBPKB", "KBPKN", "KBPPKB", "KRPPKRP"};
  for (Color c : {White, Black}) {
    for (const char* code : value_codes) {
      Position pos;
      PositionState st;
      HashKey key = pos.set_from_endgame_code(code, c, &st).material_key();
      const EndgameBase<Value>* e = endgame_registry.value_evaluator(key);
      ASSERT_NE(e, nullptr) << code;
      EXPECT_EQ(e->strong_side, c) << code;
      // A key found in both families would make an ending both valued outright and scaled.
      EXPECT_EQ(endgame_registry.scale_evaluator(key), nullptr) << code;
    }
    for (const char* code : scale_codes) {
      Position pos;
      PositionState st;
      HashKey key = pos.set_from_endgame_code(code, c, &st).material_key();
      const EndgameBase<ScaleFactor>* e = endgame_registry.scale_evaluator(key);
      ASSERT_NE(e, nullptr) << code;
      EXPECT_EQ(e->strong_side, c) << code;
      EXPECT_EQ(endgame_registry.value_evaluator(key), nullptr) << code;
    }
  }
}

}  // namespace
}  // namespace marvolt
