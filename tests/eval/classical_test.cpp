// The classical evaluation: piece terms read from the trace, the steps of the
// final blend, scale factors and the shape of the returned value.
#include <gtest/gtest.h>

#include "eval/classical.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval_support.h"

namespace marvolt {
namespace {

using test::TestPosition;

constexpr PhaseScore S(int mg, int eg) { return make_phase_score(mg, eg); }

TraceScores trace_of(TestPosition& t) {
  EvalContext& thread = test::eval_thread();
  TraceScores trace;
  classical_evaluation(t.pos, thread.material_cache, thread.pawn_cache, ZeroScore, &trace);
  return trace;
}

Value value_of(TestPosition& t) {
  EvalContext& thread = test::eval_thread();
  return classical_evaluation(t.pos, thread.material_cache, thread.pawn_cache, ZeroScore, nullptr);
}

struct TermCase {
  const char* what;
  const char* fen;
  int term;
  PhaseScore white;
  bool chess960 = false;
};

// Single terms worked out by hand. The White bishop rows hold the bishop-pawn
// charge and the king distance (6, 9) per square; the rook rows only the
// trapped-rook charge.
const TermCase TermCases[] = {
    {"bishop c1 with own pawns b2, d2 on its colour: 2 * (1, 8)", "r6k/8/8/8/8/8/1P1P4/1KB5 w - - 0 1", Bishop,
     S(-2 - 6, -16 - 9)},
    {"a piece on d3 blocks the d2 pawn: 2 * 2 * (1, 8)", "r6k/8/8/8/8/3N4/1P1P4/1KB5 w - - 0 1", Bishop,
     S(-4 - 6, -32 - 9)},
    {"bishop on c3 defended by a pawn: no charge, long diagonal (45, 0), king distance 2",
     "r5k1/8/8/8/8/2B5/1P1P4/1K6 w - - 0 1", Bishop, S(45 - 12, -18)},
    {"rook h1 shut in by the king on f1, no castling right", "r4k2/8/8/8/8/8/7P/5K1R w - - 0 1", Rook, S(-110, -26)},
    {"rook h1 shut in by the king on e1 that may still castle", "r4k2/8/8/8/8/8/7P/4K2R w K - 0 1", Rook, S(-55, -13)},
    // d5 on relative rank 4, w = 7: rank bonus (64, 70); kings (3 * 19 / 4 - 2 * 5) * 7 = 28 and -5 * 7;
    // the rook on a8 covers c8-e8 but not d6: k = 9; file d (11, 8) * 3
    {"passed pawn with the queening path watched", "r5k1/8/8/3P4/8/8/8/R5K1 w - - 0 1", TracePassed,
     S(64 + 63 - 33, 70 + 28 - 35 + 63 - 24)},
    {"the same with its own rook behind it: k = 9 + 5", "r5k1/8/8/3P4/8/8/8/3R2K1 w - - 0 1", TracePassed,
     S(64 + 98 - 33, 70 + 28 - 35 + 98 - 24)},
    // c3-f4 less nothing: 8 squares, weight 16 - 3 + 0: 8 * 13 * 13 / 16
    {"space in the start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", TraceSpace, S(84, 0)},
    // Chess960 corner bishop: king distance 6 * (6, 9), own pawns on its colour (3, 8) each, then the
    // corner charge (50, 50), (100, 100) with a second pawn on c3, (200, 200) when b3 is occupied
    {"Chess960 bishop on a1 behind b2", "6k1/8/8/8/8/8/1P6/B5K1 w - - 0 1", Bishop, S(-36 - 3 - 50, -54 - 8 - 50),
     true},
    {"Chess960 bishop on a1 behind b2 and c3", "6k1/8/8/8/8/2P5/1P6/B5K1 w - - 0 1", Bishop,
     S(-36 - 6 - 100, -54 - 16 - 100), true},
    {"Chess960 bishop on a1 behind b2 with b3 occupied", "r5k1/8/8/8/8/1N6/1P6/B5K1 w - - 0 1", Bishop,
     S(-36 - 3 - 200, -54 - 8 - 200), true},
    {"no corner charge outside Chess960", "6k1/8/8/8/8/8/1P6/B5K1 w - - 0 1", Bishop, S(-36 - 3, -54 - 8)},
    // the shelter of g1 (castling still possible) beats e1's; danger stays far below 100
    {"king term in the start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", King,
     S(5 + 89 + 39 + 36 + 19, 5 - 12 - 16)},
    // knights 2 squares each, bishops and rooks shut in, the queen sees c1 only
    {"mobility in the start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", TraceMobility,
     S(-24 - 94 - 40 - 16, -62 - 118 - 34 - 29)},
};

TEST(ClassicalTerms, PieceCharges) {
  for (const auto& c : TermCases) {
    TestPosition t(c.fen, c.chess960);
    TraceScores trace = trace_of(t);
    EXPECT_EQ(mg_part(trace.scores[c.term][White]), mg_part(c.white)) << c.what;
    EXPECT_EQ(eg_part(trace.scores[c.term][White]), eg_part(c.white)) << c.what;
    t.pos.flip();
    trace = trace_of(t);
    EXPECT_EQ(trace.scores[c.term][Black], c.white) << c.what << " (colours exchanged)";
  }
}

TEST(ClassicalTerms, LazyExitSkipsPiecesAndMobility) {
  TestPosition quiet("r1b1kbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1");  // a queen up
  TraceScores trace = trace_of(quiet);
  for (int term : {int(Knight), int(Bishop), int(Rook), int(Queen), int(TraceMobility), int(King)})
    EXPECT_EQ(trace.scores[term][White] | trace.scores[term][Black], 0) << "term " << term;

  TestPosition even("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1");
  trace = trace_of(even);
  EXPECT_NE(trace.scores[TraceMobility][White], 0);
}

TEST(FinalBlend, KingDangerCost) {
  struct Case {
    int danger;
    PhaseScore cost;
  } cases[] = {{0, S(0, 0)}, {100, S(0, 0)}, {101, S(2, 6)}, {500, S(61, 31)}, {1000, S(244, 62)}};
  for (const auto& c : cases) EXPECT_EQ(king_danger_cost(c.danger), c.cost) << c.danger;
}

TEST(FinalBlend, Winnability) {
  struct Case {
    PhaseScore before;
    int complexity;
    PhaseScore after;
  } cases[] = {
      {S(30, 0), -130, S(0, 0)},   // complexity + 50 = -80 stops at zero, not at -50
      {S(0, -40), 10, S(0, -50)},  // a positive complexity enlarges the endgame half
      {S(0, -40), -60, S(0, 0)},   // and a negative one never crosses zero
      {S(-30, 100), -70, S(-10, 30)}, {S(200, 300), 40, S(200, 340)},  // complexity + 50 > 0 leaves the middlegame half
  };
  for (const auto& c : cases)
    EXPECT_EQ(winnability_adjusted(c.before, c.complexity), c.after)
        << mg_part(c.before) << " " << eg_part(c.before) << " complexity " << c.complexity;
}

TEST(FinalBlend, Interpolation) {
  struct Case {
    PhaseScore score;
    int phase, sf;
    Value expected;
  } cases[] = {
      {S(100, 5000), 128, 0, 96},     // pure middlegame ignores the endgame half and the factor
      {S(-100, 5000), 128, 64, -96},  // -12800 / 2048 truncates toward zero
      {S(5000, 320), 0, 32, 160},     // pure endgame: only the scaled endgame half counts
      {S(10, 10), 64, 64, 0},         // 1280 / 2048 rounds down to a multiple of 16
      {S(17, 31), 64, 64, 16},        // 3072 / 2048 = 1
  };
  for (const auto& c : cases) EXPECT_EQ(interpolate(c.score, c.phase, c.sf), c.expected);
}

const test::ScaleCase ClassicalScaleCases[] = {
    {"opposite bishops only, two passed candidates on both wings", "4k3/8/8/P6P/8/8/8/2B1Kb2 w - - 0 1", White,
     18 + 4 * 2},
    {"opposite bishops only, two passed candidates on one wing", "4k3/8/8/4P2P/8/8/8/2B1Kb2 w - - 0 1", White,
     18 + 4 * 2 - 4},
    {"opposite bishops with other pieces", "3rk3/8/8/P6P/8/8/8/2BRKb2 w - - 0 1", White, 22 + 3 * 5},
    {"pawn ending on one wing, no evaluator", "4k3/5pp1/8/8/8/8/5PPP/4K3 w - - 0 1", White, 36 + 7 * 3 - 8},
    {"rook endings, strong pawn on one wing, defending king beside its pawn", "2k4r/2p5/8/8/8/8/5P2/R3K3 w - - 0 1",
     White, 36},
    {"the same with every pawn on one wing", "6kr/6p1/8/8/8/8/5P2/R3K3 w - - 0 1", White, 36 - 4},
    {"a single queen against two minors", "3qk3/8/8/8/8/8/PP4PP/1N2KB2 w - - 0 1", Black, 37 + 3 * 2},
    {"many pawns on both wings", "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", White, 64},
};

TEST(FinalBlend, ScaleFactors) {
  EvalContext& thread = test::eval_thread();
  for (const auto& c : ClassicalScaleCases) {
    TestPosition t(c.fen);
    MaterialInfo& m = lookup_material(t.pos, thread.material_cache);
    PawnInfo& p = lookup_pawns(t.pos, thread.pawn_cache);
    EXPECT_EQ(final_scale_factor(t.pos, m, p, c.strong), c.expected) << c.what;
  }
}

// The returned value is a multiple of 16 from White's view plus the tempo
// for the side to move; a symmetric position gives exactly the tempo.
TEST(ClassicalValue, MultipleOfSixteenPlusTempo) {
  TestPosition start(Position::StartFen);
  EXPECT_EQ(value_of(start), 28);
  TestPosition black("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(value_of(black), 28);

  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
      "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
  };
  for (const char* fen : fens) {
    TestPosition t(fen);
    Value v = value_of(t);
    EXPECT_EQ((v - 28) % 16, 0) << fen << " value " << v;
    EXPECT_NE(v, 28) << fen;
  }
}

// Contempt comes from the owner thread and enters the score as White's.
TEST(ClassicalValue, ContemptOfTheOwnerThread) {
  EvalContext& thread = test::eval_thread();
  TestPosition start(Position::StartFen);
  thread.contempt = S(320, 320);
  Value with_contempt = classical_evaluation(start.pos);
  thread.contempt = ZeroScore;
  EXPECT_EQ(with_contempt, 28 + 320);
  EXPECT_EQ(classical_evaluation(start.pos), 28);
}

}  // namespace
}  // namespace marvolt
