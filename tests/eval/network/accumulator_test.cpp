// The accumulator: features, and incremental updates against rebuilds along
// random games and move trees with a random network.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/network/accumulator.h"
#include "network_support.h"

namespace marvolt {
namespace {

using test::reference_sums;
using test::state_sums;
using test::Sums;

TEST(HalfKP, IndexFollowsTheKingBlockAndTheTurnedBoard) {
  struct Case {
    Color c;
    Square king;
    Piece pc;
    Square s;
    std::uint32_t index;
  };
  const Case cases[] = {
      {White, SqE1, WhitePawn, SqE2, 641 * SqE1 + SqE2 + 1},
      {White, SqE1, BlackPawn, SqE7, 641 * SqE1 + SqE7 + 65},
      {White, SqA1, WhiteQueen, SqH8, 63 + 513},
      {White, SqH8, BlackQueen, SqH8, 641 * 63 + 63 + 577},
      {Black, SqE8, BlackPawn, SqE7, 641 * (SqE8 ^ 63) + (SqE7 ^ 63) + 1},
      {Black, SqE8, WhiteKnight, SqB1, 641 * (SqE8 ^ 63) + (SqB1 ^ 63) + 193},
      {Black, SqA1, WhiteRook, SqA1, 641 * 63 + 63 + 449},
  };
  for (const Case& k : cases) EXPECT_EQ(halfkp_index(k.c, k.king, k.pc, k.s), k.index);
  EXPECT_LT(halfkp_index(White, SqH8, BlackQueen, SqH8), std::uint32_t(HalfKPFeatureCount));
}

class AccumulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { states_.resize(400); }

  void set(const std::string& fen, bool chess960 = false) {
    pos_.set_from_fen(fen, chess960, &states_[0], &owner_);
    ply_ = 0;
    moves_.clear();
  }
  void play(Move m) {
    pos_.play_move(m, states_[++ply_]);
    moves_.push_back(m);
  }
  void play_null() {
    pos_.play_null_move(states_[++ply_]);
    moves_.push_back(NullMove);
  }
  void take_back() {
    Move m = moves_.back();
    moves_.pop_back();
    --ply_;
    if (m == NullMove) pos_.take_back_null();
    else pos_.take_back(m);
  }
  Move move_by_text(const std::string& text) {
    Move m = move_from_text(pos_, text);
    if (m == NoMove) ADD_FAILURE() << "no legal move " << text << " in " << pos_.to_fen();
    return m;
  }
  void play(const std::string& text) { play(move_by_text(text)); }

  // Syncs both perspectives and compares them with sums from scratch.
  void expect_synced(const std::string& where) {
    sync_accumulator(pos_, White, net_);
    sync_accumulator(pos_, Black, net_);
    for (Color c : {White, Black}) {
      ASSERT_EQ(pos_.state()->accumulator.status[c], UpToDate);
      ASSERT_TRUE(state_sums(pos_.state(), c) == reference_sums(pos_, c, net_))
          << where << " colour " << c << " fen " << pos_.to_fen();
    }
  }
  // Every state written by an update must hold the sums of its position.
  void expect_written_states_valid(const std::string& where) {
    for (Color c : {White, Black}) {
      if (pos_.state()->accumulator.status[c] == UpToDate) {
        ASSERT_TRUE(state_sums(pos_.state(), c) == reference_sums(pos_, c, net_))
            << where << " colour " << c << " fen " << pos_.to_fen();
      }
    }
  }
  AccumulatorStatus status(int ply, Color c) const { return states_[ply].accumulator.status[c]; }

  const Network& net_ = test::random_network();
  test::NetworkOwner owner_{net_};
  Position pos_;
  std::vector<PositionState> states_;
  std::vector<Move> moves_;
  int ply_ = 0;
};

TEST_F(AccumulatorTest, SetUpRebuildsAndEvaluatedStatesStayValid) {
  set(Position::StartFen);
  EXPECT_EQ(status(0, White), NeedsRefresh);
  expect_synced("start");
  play("g1f3");
  expect_synced("after one quiet move");
  // The root was evaluated, so the move was an update of one row each way;
  // evaluating again does nothing.
  Sums before = state_sums(pos_.state(), White);
  sync_accumulator(pos_, White, net_);
  EXPECT_TRUE(state_sums(pos_.state(), White) == before);
}

TEST_F(AccumulatorTest, NeverEvaluatedRootForcesARebuild) {
  set(Position::StartFen);
  play("e2e4");
  expect_synced("first evaluation after the move");
  EXPECT_EQ(status(0, White), NeedsRefresh);
  EXPECT_EQ(status(0, Black), NeedsRefresh);
}

// With two pending moves a perspective that rebuilds leaves the first one
// pending, while one that walks back writes it.
TEST_F(AccumulatorTest, KingMoveRebuildsOnlyItsOwnPerspective) {
  struct Case {
    const char* fen;
    const char* first;
    const char* second;
    Color rebuilt;
  };
  const Case cases[] = {
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "e1f1", "d7d6", White},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "d2d3", "e8f8", Black},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "e1g1", "a8b8", White},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "a2a3", "e8c8", Black},
  };
  for (const Case& k : cases) {
    set(k.fen);
    expect_synced("root");
    play(k.first);
    play(k.second);
    expect_synced(std::string(k.first) + " " + k.second);
    EXPECT_EQ(status(1, k.rebuilt), Pending) << k.first;
    EXPECT_EQ(status(1, opposite(k.rebuilt)), UpToDate) << k.first;
    take_back();
    expect_written_states_valid("first move");
  }
}

TEST_F(AccumulatorTest, WalkWritesTheFirstAndTheCurrentStateOnly) {
  set(Position::StartFen);
  expect_synced("root");
  for (const char* m : {"g1f3", "g8f6", "b1c3", "b8c6"}) play(m);
  expect_synced("four moves later");
  for (Color c : {White, Black}) {
    EXPECT_EQ(status(1, c), UpToDate);
    EXPECT_EQ(status(2, c), Pending);
    EXPECT_EQ(status(3, c), Pending);
  }
  for (int i = 0; i < 3; ++i) {
    take_back();
    expect_written_states_valid("taking back");
  }
}

TEST_F(AccumulatorTest, BudgetDecidesBetweenWalkAndRebuild) {
  // 32 pieces: a budget of 30, each knight move costs 2. Fifteen pending
  // moves are walked; the sixteenth makes the walk dearer than a rebuild.
  const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (int pending : {15, 16}) {
    set(Position::StartFen);
    expect_synced("root");
    for (int i = 0; i < pending; ++i) play(shuffle[i % 4]);
    expect_synced("after the shuffle");
    EXPECT_EQ(status(1, White), pending == 15 ? UpToDate : Pending) << pending;
    EXPECT_EQ(status(1, Black), pending == 15 ? UpToDate : Pending) << pending;
  }
}

TEST_F(AccumulatorTest, NullMoveKeepsTheSums) {
  set("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  expect_synced("root");
  play_null();
  expect_synced("after a null move");
  EXPECT_TRUE(state_sums(pos_.state(), White) == state_sums(&states_[0], White));
  EXPECT_TRUE(state_sums(pos_.state(), Black) == state_sums(&states_[0], Black));
}

// The special moves, each evaluated right after it and again after a pending
// pair, so that it is met both as the first and as a later update.
TEST_F(AccumulatorTest, SpecialMovesMatchRebuilds) {
  struct Line {
    const char* fen;
    bool chess960;
    std::vector<const char*> moves;
  };
  const Line lines[] = {
      // en passant, both castlings, promotion, capture-promotion
      {"r3k2r/1P4p1/8/2pP4/8/8/6p1/R3K2R w KQkq c6 0 1", false, {"d5c6", "e8g8", "e1c1", "g2g1q"}},
      {"r3k2r/1P4p1/8/2pP4/8/8/6p1/R3K2R w KQkq c6 0 1", false, {"b7a8n", "e8g8", "e1c1", "g2h1r"}},
      {"r3k2r/1P6/8/8/8/8/6p1/R3K2R b KQkq - 0 1", false, {"g2h1n", "b7b8b", "e8g8"}},
      // Chess960: king takes own rook; on the king side the king stays on g1
      {"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1", true, {"g1h1", "g8h8"}},
      {"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1", true, {"g1b1", "g8b8"}},
  };
  for (const Line& line : lines) {
    for (bool every_move : {true, false}) {
      set(line.fen, line.chess960);
      expect_synced("root");
      for (const char* text : line.moves) {
        Move m = move_by_text(text);
        if (m == NoMove) continue;
        play(m);
        if (every_move) expect_synced(std::string("after ") + text);
      }
      expect_synced("end of line");
      while (!moves_.empty()) {
        take_back();
        expect_written_states_valid("taking back");
      }
    }
  }
}

// Random games with null moves and evaluations at random gaps, then the
// game taken back while every written state is checked.
TEST_F(AccumulatorTest, RandomGamesMatchRebuilds) {
  const std::pair<const char*, bool> starts[] = {
      {Position::StartFen, false},
      {"r3k2r/1P4p1/8/2pP4/8/8/6p1/R3K2R w KQkq c6 0 1", false},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
      {"8/2P5/8/8/3k4/8/5p2/3K4 w - - 0 1", false},
  };
  Xorshift64Star rng(20240611);
  int kinds[4] = {};  // en passant, castling, promotion, capture
  int nulls = 0;
  for (int game = 0; game < 200; ++game) {
    auto [fen, chess960] = starts[game % 5];
    set(fen, chess960);
    if (rng.next() % 2) expect_synced("root");
    int gap = 0;
    for (int ply = 0; ply < 150; ++ply) {
      LegalMoveList moves(pos_);
      if (moves.size() == 0 || pos_.halfmove_clock() >= 100) break;
      if (!pos_.checkers() && rng.next() % 16 == 0) {
        play_null();
        ++nulls;
      } else {
        Move m = moves.begin()[rng.next() % moves.size()].move;
        if (move_kind(m) == EnPassant) ++kinds[0];
        if (move_kind(m) == Castling) ++kinds[1];
        if (move_kind(m) == Promotion) ++kinds[2];
        if (pos_.is_capture(m)) ++kinds[3];
        play(m);
      }
      if (gap-- <= 0) {
        expect_synced("game " + std::to_string(game) + " ply " + std::to_string(ply));
        gap = int(rng.next() % 24);  // long gaps exhaust the budget
      }
    }
    while (!moves_.empty()) {
      take_back();
      expect_written_states_valid("taking back game " + std::to_string(game));
    }
  }
  for (int k : kinds) EXPECT_GT(k, 0);
  EXPECT_GT(nulls, 0);
}

// Every node of small trees, evaluated at every node or only at the leaves.
TEST_F(AccumulatorTest, MoveTreesMatchRebuilds) {
  struct Root {
    const char* fen;
    bool chess960;
    int depth;
  };
  const Root roots[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 2},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false, 3},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 3},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 2},
  };
  std::uint64_t nodes = 0;
  for (bool leaves_only : {false, true}) {
    for (const Root& root : roots) {
      set(root.fen, root.chess960);
      std::function<void(int)> walk = [&](int depth) {
        ++nodes;
        if (!leaves_only || depth == 0) expect_synced(pos_.to_fen());
        if (depth == 0) return;
        for (const ScoredMove& sm : LegalMoveList(pos_)) {
          play(sm.move);
          walk(depth - 1);
          take_back();
          if (!leaves_only) expect_written_states_valid("after take back");
        }
      };
      walk(root.depth);
    }
  }
  EXPECT_GT(nodes, 20000u);
}

}  // namespace
}  // namespace marvolt
