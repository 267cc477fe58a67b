// Pawn structure terms, passed-pawn candidates and the king shelter with its
// cache.
#include <gtest/gtest.h>

#include "eval/pawns.h"
#include "eval_support.h"

namespace marvolt {
namespace {

using test::TestPosition;

PawnInfo& pawns_of(TestPosition& t) { return lookup_pawns(t.pos, test::eval_thread().pawn_cache); }

struct StructureCase {
  const char* what;
  const char* fen;
  int white_mg, white_eg, black_mg, black_eg;
};

const StructureCase StructureCases[] = {
    {"no pawns", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 0},
    // e3: isolated (3, 15) + unopposed (13, 25) + doubled (10, 55); e2: isolated and unopposed
    {"unopposed doubled isolated pair", "4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1", -42, -135, 0, 0},
    // e3: opposed with its own pawn behind, charged (10, 55) twice; e2: isolated (3, 15); e6: isolated (3, 15)
    {"opposed doubled isolated pair", "4k3/8/4p3/8/8/4P3/4P3/4K3 w - - 0 1", -23, -125, -3, -15},
    // a2 and b2 in phalanx on relative rank 1: (15, 15 * -1 / 4) each, truncated toward zero
    {"phalanx on the second rank", "4k3/8/8/8/8/8/PP6/4K3 w - - 0 1", 30, -6, 0, 0},
    // e5: phalanx, opposed, one supporter: 24 * 2 + 22 = 70 -> (70, 35); d5: phalanx,
    // unopposed (72, 36) and doubled over d4 without support (10, 55); d4 nothing; e7 isolated
    {"connected bonus on the fifth rank", "4k3/4p3/8/3PP3/3P4/8/8/4K3 w - - 0 1", 132, 16, -3, -15},
};

TEST(PawnStructure, Scores) {
  for (const auto& c : StructureCases) {
    TestPosition t(c.fen);
    PawnInfo& e = pawns_of(t);
    EXPECT_EQ(e.score[White], make_phase_score(c.white_mg, c.white_eg)) << c.what;
    EXPECT_EQ(e.score[Black], make_phase_score(c.black_mg, c.black_eg)) << c.what;
    t.pos.flip();
    PawnInfo& f = pawns_of(t);
    EXPECT_EQ(f.score[Black], make_phase_score(c.white_mg, c.white_eg)) << c.what << " (colours exchanged)";
    EXPECT_EQ(f.score[White], make_phase_score(c.black_mg, c.black_eg)) << c.what << " (colours exchanged)";
  }
}

TEST(PawnStructure, NoPawnsLeavesEverythingEmpty) {
  TestPosition t("4k3/8/8/8/8/8/8/4K1R1 w - - 0 1");
  PawnInfo& e = pawns_of(t);
  for (Color c : {White, Black}) {
    EXPECT_EQ(e.passed[c], 0u);
    EXPECT_EQ(e.attacks[c], 0u);
    EXPECT_EQ(e.attack_span[c], 0u);
  }
  EXPECT_EQ(e.blocked_count, 0);
}

struct CandidateCase {
  const char* what;
  const char* fen;
  Square pawn;
  bool candidate;
};

const CandidateCase CandidateCases[] = {
    {"free pawn", "4k3/8/8/P7/8/8/8/4K3 w - - 0 1", SqA5, true},
    {"stopper can be captured", "4k3/8/1p6/P7/8/8/8/4K3 w - - 0 1", SqA5, true},
    {"stopper on the next file ahead", "4k3/1p6/8/P7/8/8/8/4K3 w - - 0 1", SqA5, false},
    {"blocked on the fifth with a supporter that can advance", "4k3/8/3p4/3P4/2P5/8/8/4K3 w - - 0 1", SqD5, true},
    {"blocked on the fourth: never a candidate", "4k3/8/8/3p4/3P4/2P5/8/4K3 w - - 0 1", SqD4, false},
    {"own pawn in front", "4k3/8/P7/P7/8/8/8/4K3 w - - 0 1", SqA5, false},
};

TEST(PawnStructure, PassedCandidates) {
  for (const auto& c : CandidateCases) {
    TestPosition t(c.fen);
    EXPECT_EQ(bool(pawns_of(t).passed[White] & square_bb(c.pawn)), c.candidate) << c.what;
  }
}

TEST(PawnStructure, BlockedCount) {
  // d4 and d5 block each other; b4 is attacked by a5 and c5; the front
  // squares of a5 and c5 are attacked by b3 alone and do not count.
  TestPosition t("4k3/8/8/p1pp4/3P4/1P6/8/4K3 w - - 0 1");
  EXPECT_EQ(pawns_of(t).blocked_count, 3);
}

// Shelter of a king with no pawns anywhere: (5, 5), the empty-file shelter and
// storm values of the three files, the pawn-free king file (6, -5) and the
// distance term 16 * 6.
TEST(KingShelter, NoPawns) {
  TestPosition t("4k3/8/8/8/8/8/8/6K1 w - - 0 1");
  PawnInfo& e = pawns_of(t);
  int mg = 5 + (-11 - 44 - 5) - (-8 + 42 + 87) - 6;
  int eg = 5 + 5 - 96;
  EXPECT_EQ(king_shelter_score(e, t.pos, White), make_phase_score(mg, eg));
}

// A corner king uses the three files nearest to it: pawns on a2, b2, c2 give
// 5 + (82 + 63 + 77) - (87 + 42 - 8) and the own-pawn-only king file (-6, 7).
TEST(KingShelter, CornerKingUsesTheNearestThreeFiles) {
  TestPosition t("5k2/5ppp/8/8/8/8/PPP5/K7 w - - 0 1");
  PawnInfo& e = pawns_of(t);
  EXPECT_EQ(shelter_at(e, t.pos, White, SqA1), make_phase_score(112, -2));
  EXPECT_EQ(shelter_at(e, t.pos, Black, SqH8), make_phase_score(112, -2));
}

TEST(KingShelter, CacheFollowsKingSquareAndCastlingRights) {
  EvalContext& thread = test::eval_thread();
  const PhaseScore Sentinel = make_phase_score(1234, -1234);

  TestPosition start("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K1NR w KQkq - 0 1");
  PawnInfo& e = lookup_pawns(start.pos, thread.pawn_cache);
  PhaseScore first = king_shelter_score(e, start.pos, White);
  EXPECT_EQ(e.king_square[White], SqE1);
  e.king_safety[White] = Sentinel;  // a reused value is recognisable

  // A knight moved: same pawns, same king square, same rights: reused.
  TestPosition knight("r3k2r/pppppppp/8/8/8/5N2/PPPPPPPP/R3K2R w KQkq - 0 1");
  EXPECT_EQ(&lookup_pawns(knight.pos, thread.pawn_cache), &e);
  EXPECT_EQ(king_shelter_score(e, knight.pos, White), Sentinel);

  // The king-side right lost: recomputed.
  TestPosition rights("r3k2r/pppppppp/8/8/8/5N2/PPPPPPPP/R3K2R w Qkq - 0 1");
  EXPECT_NE(king_shelter_score(e, rights.pos, White), Sentinel);

  // The king moved: recomputed.
  e.king_safety[White] = Sentinel;
  TestPosition king("r3k2r/pppppppp/8/8/8/5N2/PPPPPPPP/R4K1R w kq - 0 1");
  EXPECT_NE(king_shelter_score(e, king.pos, White), Sentinel);
  EXPECT_EQ(e.king_square[White], SqF1);
  EXPECT_NE(first, Sentinel);
}

}  // namespace
}  // namespace marvolt
