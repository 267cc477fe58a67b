/*
 * Tests move ordering from the bottom up: the arithmetic of a history entry, the partial sort by
 * score, then the move orderer that hands out one move per call until it returns NoMove. The
 * orderer tests share a fixture that holds a position, its state record and zeroed history tables,
 * so the order comes from the position and the moves passed in, not from earlier searches.
 * Expected sets come from the move generator, and the three ways of building an orderer (main
 * search, quiescence, probcut) are each drained completely.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/history.h"
#include "search/movepick.h"

namespace marvolt {
namespace {

TEST(HistoryTest, BonusAndBoundedUpdate) {
  EXPECT_EQ(history_bonus(1), 17);
  EXPECT_EQ(history_bonus(13), 4481);
  // The bonus grows with depth up to 13, then drops to a small fixed-looking 29 at 14, so both
  // sides of the step are pinned.
  EXPECT_EQ(history_bonus(14), 29);

  // An update adds the bonus and takes away entry * |bonus| / bound. At the bound with a full
  // bonus the two cancel, so the entry stays where it is and cannot overflow 16 bits.
  std::int16_t e = ButterflyBound;
  update_history_entry(e, ButterflyBound, ButterflyBound);
  EXPECT_EQ(e, ButterflyBound);
  e = 0;
  // Two of three updates are negative, which pulls the entry towards the lower bound.
  for (int i = 0; i < 200; ++i) update_history_entry(e, i % 3 ? -4481 : 4481, ButterflyBound);
  EXPECT_GE(e, -ButterflyBound);
  update_history_entry(e, 100, ButterflyBound);
  std::int16_t f = 1000;
  update_history_entry(f, -500, ButterflyBound);
  EXPECT_EQ(f, 1000 - 500 - 1000 * 500 / ButterflyBound);  // truncation toward zero
}

TEST(PartialSortTest, SortsOnlyMovesAtOrAboveTheLimit) {
  // Moves are numbered from 1: moves 4 and 7 share the score 30 and must come out in that order,
  // while 1, 6 and 3 lie below the limit of 0.
  std::vector<int> scores = {-50, 10, -900, 30, 20, -700, 30};
  std::vector<ScoredMove> moves;
  for (std::size_t i = 0; i < scores.size(); ++i) moves.push_back({Move(i + 1), scores[i]});
  partial_insertion_sort(moves.data(), moves.data() + moves.size(), 0);
  // Prefix: the first move whatever its score, then 10, 30, 20, 30 sorted
  // (equal scores keep their order); the others after it.
  std::vector<Move> order;
  for (const ScoredMove& m : moves) order.push_back(m.move);
  EXPECT_EQ(order, (std::vector<Move>{4, 7, 5, 2, 1, 6, 3}));
}

// Value-initialised, so every history score starts at zero.
struct Tables {
  FromToHistory from_to{};
  EarlyPlyHistory early_ply{};
  CaptureStats captures{};
  PieceSquareHistory follow_up{};
  // Slots 2 and 4 are null: an orderer that began to read them would need tables here.
  FollowUpSet set = {&follow_up, &follow_up, nullptr, &follow_up, nullptr, &follow_up};
};

// The position keeps a pointer to the state record, so both live in the fixture; a new setup
// overwrites them and makes earlier move lists stale.
class OrdererTest : public ::testing::Test {
 protected:
  Position& setup(const std::string& fen) {
    pos_.set_from_fen(fen, false, &st_, nullptr);
    return pos_;
  }
  // Moves that leave the king in check are not filtered out, which matches what the orderer
  // yields.
  std::vector<Move> pseudo_legal(GenerationKind kind) {
    ScoredMove list[MoveListCapacity];
    ScoredMove* end = generate_moves(pos_, kind, list);
    std::vector<Move> moves;
    for (ScoredMove* m = list; m < end; ++m) moves.push_back(m->move);
    return moves;
  }
  Move text_move(const std::string& text) { return move_from_text(pos_, text); }

  Position pos_;
  PositionState st_{};
  std::unique_ptr<Tables> tables_ = std::make_unique<Tables>();
};

const char* const OrderingFens[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 3",  // in check
};

TEST_F(OrdererTest, MainSearchYieldsEveryMoveOnceHashMoveFirst) {
  for (const char* fen : OrderingFens) {
    setup(fen);
    bool in_check = pos_.checkers();
    std::vector<Move> expected = pseudo_legal(in_check ? Evasions : NonEvasions);
    std::vector<Move> quiets = pseudo_legal(Quiets);
    // The last generated move, so that coming out first cannot be an accident of generation order.
    Move hash = expected.back();
    Move killers[2] = {quiets.empty() ? NoMove : quiets.front(), quiets.size() > 1 ? quiets[1] : NoMove};
    Move counter = killers[0];  // equal to a killer: offered once
    for (int depth : {1, 5, 12}) {
      MoveOrderer orderer(pos_, hash, depth, &tables_->from_to, &tables_->early_ply, &tables_->captures, tables_->set,
                          counter, killers, 2);
      std::vector<Move> got;
      for (Move m; (m = orderer.next_move(false)) != NoMove;) got.push_back(m);
      ASSERT_FALSE(got.empty()) << fen;
      EXPECT_EQ(got.front(), hash) << fen;
      // Compared as sorted copies, duplicates kept: a move lost and a move offered twice both
      // fail, while the order stays free to vary with depth.
      std::vector<Move> a = got, b = expected;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << fen << " depth " << depth;
    }
  }
}

TEST_F(OrdererTest, InvalidHashMoveIsNeverReturnedButStillSkipped) {
  setup(OrderingFens[1]);
  Move bogus = make_move(SqE2, SqE5);  // not pseudo-legal
  Move killers[2] = {NoMove, NoMove};
  MoveOrderer orderer(pos_, bogus, 5, &tables_->from_to, &tables_->early_ply, &tables_->captures, tables_->set, NoMove,
                      killers, 0);
  int n = 0;
  for (Move m; (m = orderer.next_move(false)) != NoMove; ++n) EXPECT_NE(m, bogus);
  // The start position has 20 moves, 16 by pawns and 4 by knights: refusing the bogus move must
  // not cost a real one.
  EXPECT_EQ(n, 20);
}

TEST_F(OrdererTest, CapturesByValueThenLosingCapturesLast) {
  // The queen can take three pieces: the undefended knight on a7, the undefended pawn on d6, and
  // the pawn on e5 that d6 defends.
  setup("4k3/n7/3p4/4p3/3Q4/8/8/4K3 w - - 0 1");
  Move killers[2] = {NoMove, NoMove};
  MoveOrderer orderer(pos_, NoMove, 5, &tables_->from_to, &tables_->early_ply, &tables_->captures, tables_->set, NoMove,
                      killers, 0);
  std::vector<Move> got;
  for (Move m; (m = orderer.next_move(false)) != NoMove;) got.push_back(m);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front(), text_move("d4a7"));  // the knight before the pawn
  // Qxe5 loses the queen to dxe5: it comes after every quiet move.
  EXPECT_EQ(got.back(), text_move("d4e5"));

  // Passing true leaves out the quiet moves; the losing capture must still arrive, at the end.
  MoveOrderer skipping(pos_, NoMove, 5, &tables_->from_to, &tables_->early_ply, &tables_->captures, tables_->set,
                       NoMove, killers, 0);
  std::vector<Move> short_list;
  for (Move m; (m = skipping.next_move(true)) != NoMove;) short_list.push_back(m);
  for (Move m : short_list) EXPECT_TRUE(pos_.is_capture(m)) << move_text(m, false);
  EXPECT_EQ(short_list.back(), text_move("d4e5"));
}

TEST_F(OrdererTest, DeepQuiescenceTriesOnlyRecaptures) {
  setup(OrderingFens[0]);
  std::vector<Move> captures = pseudo_legal(Captures);
  auto landing_on = [&](Square s) {
    return std::count_if(captures.begin(), captures.end(), [s](Move m) { return move_to(m) == s; });
  };
  // White's own rook stands on a1, so no capture lands there and the deep plies must yield nothing
  // at all; d7 and e6 hold black pawns that can be taken.
  for (Square recapture : {SqA1, SqD7, SqE6}) {
    for (int depth : {0, -1, -4, -5, -8}) {
      MoveOrderer orderer(pos_, NoMove, depth, &tables_->from_to, &tables_->captures, tables_->set, recapture);
      std::vector<Move> got;
      for (Move m; (m = orderer.next_move(false)) != NoMove;) got.push_back(m);
      // The cut lies between -4, where all captures are still tried, and -5, where only those
      // landing on the recapture square remain.
      std::size_t expected = depth >= -4 ? captures.size() : std::size_t(landing_on(recapture));
      // Quiet checks only at the first quiescence ply.
      if (depth == 0) expected += pseudo_legal(QuietChecks).size();
      EXPECT_EQ(got.size(), expected) << "depth " << depth << " square " << recapture;
      if (depth < -4) {
        for (Move m : got) EXPECT_EQ(move_to(m), recapture);
      }
    }
  }
  // Guards the test itself: with no capture on d7 the deep case would pass on empty lists.
  EXPECT_GT(landing_on(SqD7), 0);
}

TEST_F(OrdererTest, ProbcutKeepsCapturesAboveTheThreshold) {
  setup("4k3/n7/3p4/4p3/3Q4/8/8/4K3 w - - 0 1");
  // A threshold takes the place of the depth, and quiet moves are not offered either, though the
  // queen and king have many.
  MoveOrderer orderer(pos_, NoMove, Value(200), &tables_->captures);
  std::vector<Move> got;
  for (Move m; (m = orderer.next_move(false)) != NoMove;) got.push_back(m);
  EXPECT_EQ(got, std::vector<Move>{text_move("d4a7")});  // Qxd6 gains too little, Qxe5 loses
}

}  // namespace
}  // namespace marvolt
