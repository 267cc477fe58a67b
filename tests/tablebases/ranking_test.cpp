// Root ranking, the probing limits it leaves for the search, and the lines
// of the "d" command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "tablebases/registry.h"
#include "tb_fixture.h"

namespace marvolt {
namespace {

using test::TestPosition;

using RootMoves = std::vector<TbRootMove>;

RootMoves root_moves(const Position& pos) {
  RootMoves moves;
  for (const ScoredMove& sm : LegalMoveList(pos)) moves.push_back({sm.move});
  return moves;
}

class TablebaseRanking : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_syzygy()) GTEST_SKIP() << "no Syzygy files in " << test::syzygy_dir();
    ASSERT_EQ(test::load_tables(test::syzygy_dir()), "info string Found 35 tablebases");
  }
};

TEST_F(TablebaseRanking, FiftyMoveCounterLowersTheRankOfALateWin) {
  // The quickest win is a rook move after which the knight side is 11 plies
  // from zeroing: 12 plies in all, with 90 already on the counter.
  TestPosition t("8/8/8/3R4/8/2K2n2/k7/8 w - - 90 60");
  RootMoves lines = root_moves(t.pos);
  TbSearchSettings settings = tb_rank_root_moves(test::tables(), t.pos, lines, TbProbeOptions{});
  EXPECT_TRUE(settings.root_in_table);
  EXPECT_EQ(lines[0].rank, 1000 - 102);
  EXPECT_EQ(lines[0].score, 98 * 208 / 200);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i - 1].rank, lines[i].rank);
  EXPECT_EQ(settings.probe_limit, 0);  // ranked by distance: the search need not probe
  EXPECT_EQ(settings.probe_depth, 0);  // the limit of 7 was capped at the 4 pieces of the tables

  // The same move before the counter has run: a plain win.
  TestPosition fresh("8/8/8/3R4/8/2K2n2/k7/8 w - - 0 60");
  RootMoves fresh_lines = root_moves(fresh.pos);
  tb_rank_root_moves(test::tables(), fresh.pos, fresh_lines, TbProbeOptions{});
  EXPECT_EQ(fresh_lines[0].rank, 1000);
  EXPECT_EQ(fresh_lines[0].score, MateThreshold - 1);

  // Without the 50-move rule any win keeps the winning score.
  RootMoves no_rule = root_moves(t.pos);
  tb_rank_root_moves(test::tables(), t.pos, no_rule, TbProbeOptions{false, 1, 7});
  EXPECT_EQ(no_rule[0].rank, 898);
  EXPECT_EQ(no_rule[0].score, MateThreshold - 1);
}

TEST_F(TablebaseRanking, RanksEveryMoveOfALostRootAsALoss) {
  TestPosition t("8/8/8/8/8/8/1Q6/K6k b - - 0 1");
  RootMoves lines = root_moves(t.pos);
  TbSearchSettings settings = tb_rank_root_moves(test::tables(), t.pos, lines, TbProbeOptions{});
  ASSERT_TRUE(settings.root_in_table);
  for (const TbRootMove& line : lines) {
    EXPECT_EQ(line.rank, -1000);
    EXPECT_EQ(line.score, -(MateThreshold - 1));
  }
}

TEST_F(TablebaseRanking, CastlingRightsAndLargeRootsAreNeverRanked) {
  for (const char* fen : {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", Position::StartFen}) {
    TestPosition t(fen);
    RootMoves lines = root_moves(t.pos);
    for (TbRootMove& line : lines) line.rank = 7;
    TbSearchSettings settings = tb_rank_root_moves(test::tables(), t.pos, lines, TbProbeOptions{true, 5, 7});
    EXPECT_FALSE(settings.root_in_table) << fen;
    for (const TbRootMove& line : lines) EXPECT_EQ(line.rank, 0) << fen;
    // A limit beyond the largest table is capped and the depth dropped.
    EXPECT_EQ(settings.probe_limit, 4);
    EXPECT_EQ(settings.probe_depth, 0);
  }
  TestPosition t(Position::StartFen);
  RootMoves lines = root_moves(t.pos);
  TbSearchSettings settings = tb_rank_root_moves(test::tables(), t.pos, lines, TbProbeOptions{true, 5, 3});
  EXPECT_EQ(settings.probe_limit, 3);
  EXPECT_EQ(settings.probe_depth, 5);
}

TEST_F(TablebaseRanking, WithoutDistanceTablesTheOutcomesRank) {
  test::ScratchDir dir("wdl_only");
  for (const auto& file : std::filesystem::directory_iterator(test::syzygy_dir()))
    if (file.path().extension() == ".rtbw") dir.link(file.path().filename().string());
  ASSERT_EQ(test::load_tables(dir.path()), "info string Found 35 tablebases");

  // Every queen move wins except the ones that stalemate.
  TestPosition t("8/8/8/8/8/8/1Q6/K6k w - - 0 1");
  RootMoves lines = root_moves(t.pos);
  TbSearchSettings settings = tb_rank_root_moves(test::tables(), t.pos, lines, TbProbeOptions{});
  ASSERT_TRUE(settings.root_in_table);
  EXPECT_EQ(lines[0].rank, 1000);
  EXPECT_EQ(lines[0].score, MateThreshold - 1);
  int draws = 0;
  for (const TbRootMove& line : lines) {
    const int r = line.rank;
    EXPECT_TRUE(r == 1000 || r == 0) << r;
    EXPECT_EQ(line.score, r == 1000 ? MateThreshold - 1 : 0);
    if (r == 0) {
      // A draw must stalemate or give the queen away.
      ++draws;
      PositionState st;
      t.pos.play_move(line.move, st);
      const LegalMoveList replies(t.pos);
      bool queen_lost = false;
      for (const ScoredMove& reply : replies) queen_lost |= t.pos.is_capture(reply.move);
      EXPECT_TRUE((replies.size() == 0 && !t.pos.checkers()) || queen_lost) << move_text(line.move, false);
      t.pos.take_back(line.move);
    }
  }
  EXPECT_GE(draws, 1);
  // Ranked by outcome only and winning: the search keeps probing.
  EXPECT_EQ(settings.probe_limit, 4);

  // A lost root leaves nothing for in-search probes to find.
  TestPosition lost("8/8/8/8/8/8/1Q6/K6k b - - 0 1");
  RootMoves lost_lines = root_moves(lost.pos);
  settings = tb_rank_root_moves(test::tables(), lost.pos, lost_lines, TbProbeOptions{});
  EXPECT_TRUE(settings.root_in_table);
  EXPECT_EQ(settings.probe_limit, 0);
}

TEST_F(TablebaseRanking, FailedProbesLeaveTheRootUnranked) {
  test::ScratchDir dir("partial");
  dir.link("KRvKR.rtbw");
  dir.link("KRvKR.rtbz");
  ASSERT_EQ(test::load_tables(dir.path()), "info string Found 1 tablebases");
  // Rook takes rook needs KRvK, which is missing.
  TestPosition t("8/8/8/8/8/2k5/8/KR4r1 w - - 0 1");
  RootMoves lines = root_moves(t.pos);
  TbSearchSettings settings = tb_rank_root_moves(test::tables(), t.pos, lines, TbProbeOptions{});
  EXPECT_FALSE(settings.root_in_table);
  for (const TbRootMove& line : lines) EXPECT_EQ(line.rank, 0);
  EXPECT_EQ(settings.probe_limit, 4);
}

TEST_F(TablebaseRanking, EdgeProbes) {
  TbStatus status;
  TestPosition kings("8/8/8/3k4/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(test::probe_wdl(kings.pos, &status), Draw);
  EXPECT_EQ(status, Success);
  TbStatus dtz_status = Success;
  EXPECT_EQ(query_dtz(test::tables(), kings.pos, dtz_status), 0);

  // Capturing into a won ending decides without the position's own table.
  TestPosition capture("8/8/8/8/8/2k5/8/KR4r1 w - - 0 1");
  EXPECT_EQ(test::probe_wdl(capture.pos, &status), Win);
  EXPECT_EQ(status, ZeroingBest);
  EXPECT_EQ(query_dtz(test::tables(), capture.pos, dtz_status), 1);
  EXPECT_EQ(dtz_status, ZeroingBest);

  // Black's only legal move takes the queen: the capture alone decides.
  TestPosition forced("8/8/8/8/8/8/1Q6/k3K3 b - - 0 1");
  ASSERT_EQ(LegalMoveList(forced.pos).size(), 1);
  EXPECT_EQ(test::probe_wdl(forced.pos, &status), Draw);
  EXPECT_EQ(status, ZeroingBest);
}

TEST_F(TablebaseRanking, DistanceForTheUnstoredSideLooksOnePlyAhead) {
  // KRvKN stores the knight's side to move; Rh8 mates.
  TestPosition t("k7/8/1K6/8/8/8/8/n6R w - - 0 1");
  tb::DtzTableEntry* entry = test::tables().find_dtz_entry(t.pos.material_key());
  ASSERT_TRUE(entry && test::tables().load_table_file(*entry, t.pos));
  ASSERT_EQ(entry->sub_table(0, 0).flags & 1, 1);
  TbStatus status = Success;
  EXPECT_EQ(query_dtz(test::tables(), t.pos, status), 1);
  EXPECT_NE(status, Failed);
  // One move earlier the knight's side is to move and the table answers directly.
  TestPosition before("k7/8/1K6/8/8/8/1n6/7R b - - 0 1");
  EXPECT_LT(query_dtz(test::tables(), before.pos, status), 0);
  EXPECT_EQ(status, Success);
}

TEST_F(TablebaseRanking, DisplayLines) {
  TestPosition win("8/8/8/8/8/8/1Q6/K6k w - - 0 1");
  EXPECT_EQ(tb_display_lines(test::tables(), win.pos),
            "\nTablebases WDL:  Win (Success)\nTablebases DTZ:   11 (Success)");
  TestPosition lost("8/8/8/8/8/8/1Q6/K6k b - - 0 1");
  const std::string text = tb_display_lines(test::tables(), lost.pos);
  EXPECT_EQ(text.substr(0, 37), "\nTablebases WDL: Loss (Success)\nTable");
  TestPosition capture("8/8/8/8/8/2k5/8/KR4r1 w - - 0 1");
  EXPECT_EQ(tb_display_lines(test::tables(), capture.pos),
            "\nTablebases WDL:  Win (Best move zeroes DTZ)\nTablebases DTZ:    1 (Best move zeroes DTZ)");
  TestPosition start(Position::StartFen);
  EXPECT_EQ(tb_display_lines(test::tables(), start.pos), "");
  TestPosition castling("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
  EXPECT_EQ(tb_display_lines(test::tables(), castling.pos), "");
  test::load_tables("<empty>");
  EXPECT_EQ(tb_display_lines(test::tables(), win.pos), "");

  EXPECT_STREQ(wdl_word(BlessedLoss), "Blessed loss");
  EXPECT_STREQ(wdl_word(CursedWin), "Cursed win");
  EXPECT_STREQ(wdl_word(7), "None");
  EXPECT_STREQ(status_word(OpponentSide), "Probed opponent side");
  EXPECT_STREQ(status_word(Failed), "Failed");
  EXPECT_STREQ(status_word(5), "None");
}

}  // namespace
}  // namespace marvolt
