// Self-consistency of the probes over every table: the outcome of a position
// is the best over its moves of the negated outcome after the move, and a
// winning distance to zeroing is reached by a move one step nearer to zeroing.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "tb_fixture.h"

namespace marvolt {
namespace {

constexpr int sign(int v) { return (v > 0) - (v < 0); }

// Piece codes of a table name such as "KRPvKN", first side white.
bool is_mate(const Position& pos) { return pos.checkers() && LegalMoveList(pos).size() == 0; }

TEST(TablebaseConsistency, OutcomesAndDistancesAgreeWithTheirSuccessors) {
  REQUIRE_SYZYGY();
  ASSERT_EQ(test::load_tables(test::syzygy_dir()), "info string Found 35 tablebases");
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(test::syzygy_dir()))
    if (file.path().extension() == ".rtbw") names.push_back(file.path().stem().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 35u);

  std::mt19937_64 rng(20261220);
  constexpr int PerTable = 200;
  int positions = 0, wins_checked = 0, exact = 0, outcome_counts[5] = {};
  for (const std::string& name : names) {
    const std::vector<Piece> pieces = test::pieces_of(name);
    for (int sample = 0; sample < PerTable;) {
      test::TestPosition t(test::random_fen(pieces, rng));
      Position& pos = t.pos;
      const Color us = pos.side_to_move();
      if (pos.attackers_of(pos.king_square(opposite(us))) & pos.pieces(us)) continue;
      ++sample;
      ++positions;
      const std::string fen = pos.to_fen();
      SCOPED_TRACE(fen);

      TbStatus status;
      const int wdl = test::probe_wdl(pos, &status);
      ASSERT_NE(status, Failed);
      ++outcome_counts[wdl + 2];

      // The outcome from the successors, each probed from its own table.
      const LegalMoveList moves(pos);
      int best = moves.size() ? int(Loss) : pos.checkers() ? int(Loss) : int(Draw);
      int best_zeroing = Loss;
      for (const ScoredMove& sm : moves) {
        const bool zeroing = pos.is_capture(sm.move) || type_of(pos.moved_piece(sm.move)) == Pawn;
        PositionState st;
        pos.play_move(sm.move, st);
        TbStatus child_status;
        const int v = -test::probe_wdl(pos, &child_status);
        pos.take_back(sm.move);
        ASSERT_NE(child_status, Failed);
        best = std::max(best, v);
        if (zeroing) best_zeroing = std::max(best_zeroing, v);
      }
      // A win reached only through moves that keep the counter running may be
      // spoilt by the 50-move rule, and a loss saved by it, but never the reverse.
      const bool consistent = wdl == best || (best == Win && wdl == CursedWin && best_zeroing < Win) ||
                              (best == Loss && wdl == BlessedLoss);
      EXPECT_TRUE(consistent) << "probe " << wdl << ", best successor " << best;

      TbStatus dtz_status = Success;
      const int dtz = query_dtz(test::tables(), pos, dtz_status);
      ASSERT_NE(dtz_status, Failed);
      EXPECT_EQ(sign(dtz), sign(wdl)) << "dtz " << dtz;
      // Beyond the 50-move rule the distance carries an extra 100.
      EXPECT_EQ(std::abs(dtz) > 100, wdl == CursedWin || wdl == BlessedLoss) << "dtz " << dtz;
      if (dtz <= 0) continue;

      // The quickest winning move: a zeroing move counts 1 (101 beyond the
      // rule), any other move one more than the distance it leaves.
      int quickest = 1 << 20;
      for (const ScoredMove& sm : moves) {
        const bool zeroing = pos.is_capture(sm.move) || type_of(pos.moved_piece(sm.move)) == Pawn;
        PositionState st;
        pos.play_move(sm.move, st);
        int value;
        if (is_mate(pos)) {
          value = 1;
        } else if (zeroing) {
          const int w = -test::probe_wdl(pos);
          value = w == Win ? 1 : w == CursedWin ? 101 : 0;
        } else {
          TbStatus s = Success;
          const int d = query_dtz(test::tables(), pos, s);
          value = d < 0 ? -d + 1 : 0;
        }
        pos.take_back(sm.move);
        if (value > 0) quickest = std::min(quickest, value);
      }
      ++wins_checked;
      exact += quickest == dtz;
      // Tables that store distances in moves rather than plies round the
      // distance of a position and of its successors, so the two may differ by one.
      EXPECT_LE(std::abs(quickest - dtz), 1) << "dtz " << dtz << ", quickest move " << quickest;
    }
  }
  EXPECT_EQ(positions, 35 * PerTable);
  EXPECT_GT(wins_checked, 1000);
  EXPECT_GT(exact, wins_checked / 2);
  std::printf("positions %d, losses %d, blessed %d, draws %d, cursed %d, wins %d; winning dtz checked %d, exact %d\n",
              positions, outcome_counts[0], outcome_counts[1], outcome_counts[2], outcome_counts[3], outcome_counts[4],
              wins_checked, exact);
}

}  // namespace
}  // namespace marvolt
