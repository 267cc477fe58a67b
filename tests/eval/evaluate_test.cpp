// The evaluation entry point: damping by the fifty-move counter and clamping
// below the tablebase-win range.
#include <gtest/gtest.h>

#include "eval/classical.h"
#include "eval/evaluate.h"
#include "eval_support.h"

namespace marvolt {
namespace {

TEST(Evaluate, DampingAndClamping) {
  struct Case {
    Value raw;
    int halfmove_clock;
    Value expected;
  } cases[] = {
      {301, 0, 301},      {301, 50, 150},       {-301, 50, -150},      {301, 100, 0},
      {40000, 0, 31507},  {-40000, 0, -31507},  {31507, 1, 31191},
      // A counter above 100 (possible from a FEN) keeps the value at zero
      // instead of turning its sign.
      {301, 150, 0},      {-31507, 100000, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(damp_and_clamp(c.raw, c.halfmove_clock), c.expected) << c.raw << " at " << c.halfmove_clock;
}

TEST(Evaluate, ClassicalValueDampedWithoutNetwork) {
  test::TestPosition fresh("r1b1kbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1");
  Value v = classical_evaluation(fresh.pos);
  EXPECT_EQ(evaluate(fresh.pos), v);

  test::TestPosition late("r1b1kbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 60 40");
  EXPECT_EQ(evaluate(late.pos), classical_evaluation(late.pos) * 40 / 100);

  test::TestPosition dead("r1b1kbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 100 60");
  EXPECT_EQ(evaluate(dead.pos), 0);
}

// A position without an owner thread is evaluated with caches private to the
// calling thread and no contempt.
TEST(Evaluate, PositionWithoutOwnerThread) {
  Position pos;
  PositionState st;
  pos.set_from_fen(Position::StartFen, false, &st, nullptr);
  EXPECT_EQ(evaluate(pos), 28);
}

}  // namespace
}  // namespace marvolt
