// The evaluation entry point: damping by the fifty-move counter and clamping
// below the tablebase-win range.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

#include "eval/classical.h"
#include "eval/evaluate.h"
#include "eval_support.h"
#include "network/network_support.h"

namespace marvolt {
namespace {

TEST(Evaluate, DampingAndClamping) {
  struct Case {
    Value raw;
    int halfmove_clock;
    Value expected;
  } cases[] = {
      {301, 0, 301},
      {301, 50, 150},
      {-301, 50, -150},
      {301, 100, 0},
      {40000, 0, 31507},
      {-40000, 0, -31507},
      {31507, 1, 31191},
      // A counter above 100 (possible from a FEN) keeps the value at zero
      // instead of turning its sign.
      {301, 150, 0},
      {-31507, 100000, 0},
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

// A network of nothing but an output bias scores every position as that
// bias over 16. Scaled by the material, an extreme one once overflowed 32
// bits (undefined; in practice a winning score came out losing): the
// result must be the value computed without limits, damped and clamped.
TEST(Evaluate, CraftedNetworkOutputIsScaledWithoutOverflow) {
  auto tp = std::make_unique<TransformerParameters>();
  auto lp = std::make_unique<LayerParameters>();
  std::memset(tp.get(), 0, sizeof(TransformerParameters));
  struct Case {
    std::int32_t output_bias;
    int halfmove_clock;
    Value expected;
  } cases[] = {
      // The start position's material scales by (720 + 581) / 1024.
      {16 * 1000, 0, 1298},
      {16 * 1000, 50, 649},
      // 2,000,000 * 1301 is beyond 32 bits; damped to 1 % (the tempo of 28
      // comes before), the value fits again.
      {16 * 2000000, 99, 25410},
      {-16 * 2000000, 99, -25409},
      {INT_MAX, 0, 31507},
      {INT_MIN, 0, -31507},
      {INT_MAX, 99, 31507},
      {INT_MIN, 99, -31507},
      {INT_MAX, 100, 0},
  };
  for (const Case& c : cases) {
    std::memset(lp.get(), 0, sizeof(LayerParameters));
    lp->output_bias = c.output_bias;
    const NetworkPtr net = test::read_bytes(test::network_bytes(*tp, *lp));
    ASSERT_TRUE(net);
    test::NetworkOwner owner(*net);
    for (const char* side : {" w ", " b "}) {
      const std::string fen = std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR") + side + "KQkq - " +
                              std::to_string(c.halfmove_clock) + " 60";
      Position pos;
      PositionState st;
      pos.set_from_fen(fen, false, &st, &owner);
      EXPECT_EQ(evaluate(pos), c.expected) << c.output_bias << " at " << c.halfmove_clock << side;
      // An owner without a network evaluates the same position classically.
      test::TestPosition classical(fen);
      EXPECT_EQ(evaluate(classical.pos), damp_and_clamp(classical_evaluation(classical.pos), c.halfmove_clock));
    }
  }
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
