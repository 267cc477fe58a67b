// The KPK bitbase: the count of won placements and known positions, read with
// the pawn side as White and the pawn on files a-d.
#include <gtest/gtest.h>

#include "eval/kpk.h"

namespace marvolt {
namespace {

TEST(Kpk, WonPlacementCount) { EXPECT_EQ(kpk_win_count(), 111282); }

struct KpkCase {
  const char* what;
  Square wk, p, bk;
  bool won_white_to_move, won_black_to_move;
};

// e1/e2/e8 is given mirrored onto the d-file: with White to move the king
// reaches a key square in front of the pawn; with Black to move the
// defending king gets there first.
const KpkCase KpkCases[] = {
    {"king in front of the pawn, opposition either way", SqC6, SqC5, SqC8, true, true},
    {"defender keeps the opposition only with White to move", SqD5, SqD4, SqD7, false, true},
    {"pawn on its second rank, kings on their back ranks", SqD1, SqD2, SqD8, true, false},
    {"rook pawn, defending king in the corner", SqB6, SqA5, SqA8, false, false},
    {"pawn on the seventh, defender too far from the queening square", SqA1, SqC7, SqH8, true, true},
    {"kings on adjacent squares are impossible", SqD4, SqB2, SqD5, false, false},
    {"a king on the pawn's square is impossible", SqB2, SqB2, SqH8, false, false},
    {"Black to move takes the unprotected pawn", SqH1, SqC4, SqD5, false, false},
};

TEST(Kpk, KnownPositions) {
  for (const auto& c : KpkCases) {
    EXPECT_EQ(probe_kpk(c.wk, c.p, c.bk, White), c.won_white_to_move) << c.what << ", White to move";
    EXPECT_EQ(probe_kpk(c.wk, c.p, c.bk, Black), c.won_black_to_move) << c.what << ", Black to move";
  }
}

}  // namespace
}  // namespace marvolt
