// The index tables and the symmetry reductions of table_index.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tablebases/indexing.h"
#include "tablebases/registry.h"
#include "tb_fixture.h"

namespace marvolt {
namespace {

using test::TestPosition;

// Checks how tablebase positions are numbered, first in the lookup tables and then in whole
// positions. The table test needs no files: it fills the tables and compares them with counts that
// follow from the board. The fixture's tests need the Syzygy files; they load the table for a
// position and look at its group layout, or compare the sub-table and index of positions that
// symmetry makes equal. Random placements go through image for this, so a wrong reduction shows up
// as two different indices.
TEST(TablebaseIndexTables, MatchTheirDefinitions) {
  tb::init_index_tables();
  std::set<int> codes;
  int assigned = 0;
  const Square triangle[10] = {SqB1, SqC1, SqD1, SqC2, SqD2, SqD3, SqA1, SqB2, SqC3, SqD4};
  for (int t = 0; t < 10; ++t)
    for (Square s2 = 0; s2 < 64; ++s2) {
      const Square s1 = triangle[t];
      if (s2 == s1 || distance(s1, s2) <= 1) continue;
      // With s1 on the diagonal, reflection pairs each s2 above it with one below, so one of the
      // two is dropped: a1 with b3 goes, its mirror a1 with c2 stays.
      if (rank_of(s1) == file_of(s1) && rank_of(s2) > file_of(s2)) continue;
      codes.insert(tb::KingPairIndex[t][s2]);
      ++assigned;
    }
  EXPECT_EQ(assigned, 462);
  EXPECT_EQ(codes.size(), 462u);
  // With 462 distinct codes, a largest code of 461 means that the numbering from 0 has no gaps.
  EXPECT_EQ(*codes.rbegin(), 461);
  // Both pieces on the diagonal take the last codes.
  EXPECT_GE(tb::KingPairIndex[6][SqC3], 462 - 21);
  EXPECT_LT(tb::KingPairIndex[6][SqB3], 462 - 21);
  EXPECT_LT(tb::KingPairIndex[0][SqA1], 462 - 21);

  EXPECT_EQ(tb::PawnOrdinal[SqA2], 47);
  EXPECT_EQ(tb::PawnOrdinal[SqH2], 46);
  EXPECT_EQ(tb::PawnOrdinal[SqA3], 45);
  EXPECT_EQ(tb::PawnOrdinal[SqD7], 1);
  EXPECT_EQ(tb::PawnOrdinal[SqE7], 0);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(tb::LeadPawnSpan[1][f], 6);
  // The second pawn takes any lower ordinal than the leading one: 47 + 45 + 43 + 41 + 39 + 37 =
  // 252 for a2 to a7.
  EXPECT_EQ(tb::LeadPawnSpan[2][0], 252);
  EXPECT_EQ(tb::LeadPawnSpan[2][1], 180);
  EXPECT_EQ(tb::LeadPawnSpan[2][2], 108);
  EXPECT_EQ(tb::LeadPawnSpan[2][3], 36);
  EXPECT_EQ(tb::Choose[3][10], 120);
  EXPECT_EQ(tb::Choose[5][4], 0);
  EXPECT_EQ(tb::TriangleIndex[SqD3], 5);
  EXPECT_EQ(tb::TriangleIndex[SqD4], 9);
  EXPECT_EQ(tb::BelowDiagonalIndex[SqB1], 0);
  EXPECT_EQ(tb::BelowDiagonalIndex[SqH7], 27);
}

// The eight images of a square under the symmetries of the board.
Square image(Square s, int k) {
  if (k & 1) s ^= 7;
  if (k & 2) s ^= 56;
  // Swaps rank and file; the mask drops the old rank bits: c2 is 10, (80 | 1) & 63 = 17, which is
  // b3.
  if (k & 4) s = ((s * 8) | (s / 8)) & 63;
  return s;
}

std::string fen_from(const std::vector<std::pair<Piece, Square>>& placement, bool black) {
  char board[64] = {};
  for (auto [pc, s] : placement) board[s] = PieceChars[pc];
  return test::fen_from_board(board, black);
}

class TablebaseIndexing : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_syzygy()) GTEST_SKIP() << "no Syzygy files in " << test::syzygy_dir();
    ASSERT_EQ(test::load_tables(test::syzygy_dir()), "info string Found 35 tablebases");
  }

  tb::TableIndex index_of(Position& pos) {
    tb::WdlTableEntry* entry = test::tables().find_wdl_entry(pos.material_key());
    // The file must be loaded before table_index uses the entry. ASSERT macros cannot be used in a
    // function that returns a value, so callers check sub_table.
    EXPECT_TRUE(entry && test::tables().load_table_file(*entry, pos));
    return entry ? tb::table_index(pos, *entry) : tb::TableIndex{};
  }
};

TEST_F(TablebaseIndexing, KingRookKingUsesOneLeadingGroup) {
  TestPosition t("8/8/8/3k4/8/8/1R6/K7 w - - 0 1");
  tb::WdlTableEntry* entry = test::tables().find_wdl_entry(t.pos.material_key());
  ASSERT_TRUE(entry && test::tables().load_table_file(*entry, t.pos));
  const tb::SubTable& st = entry->sub_table(0, 0);
  EXPECT_EQ(st.group_size[0], 3);
  EXPECT_EQ(st.group_size[1], 0);
  EXPECT_EQ(st.group_factor[0], 1u);
  // By how many pieces lie on the diagonal before one leaves it: 6*63*62 + 4*28*62 + 4*7*28 +
  // 4*7*6 = 31332.
  EXPECT_EQ(st.index_count, 31332u);
}

TEST_F(TablebaseIndexing, PawnlessImagesShareTheirIndex) {
  std::mt19937_64 rng(7);
  const std::vector<Piece> pieces = {WhiteKing, WhiteRook, BlackKing, BlackKnight};
  int open_reflections = 0;
  for (int n = 0; n < 300;) {
    std::vector<std::pair<Piece, Square>> placement;
    std::set<Square> used;
    for (Piece pc : pieces) {
      Square s;
      do s = Square(rng() % 64);
      while (used.count(s));
      used.insert(s);
      placement.push_back({pc, s});
    }
    const bool black = rng() & 1;
    TestPosition base(fen_from(placement, black));
    const Color us = base.pos.side_to_move();
    // The side to move could take the king, so the placement is illegal; it is redrawn without
    // counting towards the 300.
    if (base.pos.attackers_of(base.pos.king_square(opposite(us))) & base.pos.pieces(us)) continue;
    ++n;
    const tb::TableIndex expected = index_of(base.pos);
    ASSERT_TRUE(expected.sub_table);
    for (int k = 1; k < 8; ++k) {
      std::vector<std::pair<Piece, Square>> moved = placement;
      for (auto& p : moved) p.second = image(p.second, k);
      TestPosition t(fen_from(moved, black));
      const tb::TableIndex got = index_of(t.pos);
      EXPECT_EQ(got.sub_table, expected.sub_table);
      // With the whole leading group on the diagonal the reflection in it is
      // left open, and the table holds the position under both indices.
      if (k >= 4 && got.index != expected.index) {
        ++open_reflections;
        EXPECT_EQ(tb::decode_value(*got.sub_table, got.index), tb::decode_value(*got.sub_table, expected.index));
      } else {
        EXPECT_EQ(got.index, expected.index) << base.pos.to_fen() << " image " << k;
      }
    }
  }
  // Only the four images with k >= 4 can count, 1200 in all, so fewer than 60 may differ.
  EXPECT_LT(open_reflections, 4 * 300 / 20);
}

TEST_F(TablebaseIndexing, SymmetricTableIndexesBlackToMoveAsColoursExchanged) {
  TestPosition black("8/3k4/8/2r5/8/5R2/1K6/8 b - - 0 1");
  TestPosition white("8/1k6/5r2/8/2R5/8/3K4/8 w - - 0 1");  // colours exchanged, ranks mirrored
  const tb::TableIndex a = index_of(black.pos), b = index_of(white.pos);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.sub_table, b.sub_table);
}

}  // namespace
}  // namespace marvolt
