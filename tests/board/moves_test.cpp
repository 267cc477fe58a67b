// Move making and taking back: incremental state against a recomputation,
// exact restoration, move queries against the legal list, staged
// generation, static exchange, draws and repetitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <deque>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/repetition.h"
#include "game_support.h"

namespace marvolt {
namespace {

// Fixed seeds keep every failure reproducible.
const char* const StartFens[][2] = {
    {Position::StartFen, "0"},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "0"},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "0"},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", "0"},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", "0"},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", "1"},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", "1"},
    {"1r2k1r1/8/8/8/8/8/8/R1K3R1 w GBgb - 0 1", "1"},
};

// The state fields that a move maintains incrementally, recomputed from scratch.
void expect_state_matches_fresh_setup(const Position& pos) {
  // The position is rebuilt from its own FEN, so history such as repetition distances is lost and
  // not compared. A failing ASSERT leaves only this helper, which is why callers ask
  // HasFatalFailure.
  Position fresh;
  PositionState st;
  fresh.set_from_fen(pos.to_fen(), pos.chess960(), &st, nullptr);
  ASSERT_EQ(pos.key(), fresh.key()) << pos.to_fen();
  ASSERT_EQ(pos.pawn_key(), fresh.pawn_key());
  ASSERT_EQ(pos.material_key(), fresh.material_key());
  ASSERT_EQ(pos.non_pawn_material(White), fresh.non_pawn_material(White));
  ASSERT_EQ(pos.non_pawn_material(Black), fresh.non_pawn_material(Black));
  ASSERT_EQ(pos.psq_score(), fresh.psq_score());
  ASSERT_EQ(pos.ep_square(), fresh.ep_square());
  ASSERT_EQ(pos.checkers(), fresh.checkers());
  for (Color c : {White, Black}) {
    ASSERT_EQ(pos.king_blockers(c), fresh.king_blockers(c));
    ASSERT_EQ(pos.pinners(c), fresh.pinners(c));
  }
  for (PieceType pt = Pawn; pt <= King; ++pt) ASSERT_EQ(pos.check_squares(pt), fresh.check_squares(pt));
}

// A raw copy of the object's bytes, compared in place after a move is taken back. PositionState
// objects live outside Position, so their contents are not covered.
struct Snapshot {
  alignas(Position) unsigned char bytes[sizeof(Position)];
  explicit Snapshot(const Position& pos) { std::memcpy(bytes, static_cast<const void*>(&pos), sizeof bytes); }
  bool same_as(const Position& pos) const {
    return std::memcmp(bytes, static_cast<const void*>(&pos), sizeof bytes) == 0;
  }
};

// Every legal move: the incremental state is right, gives-check is right,
// and taking the move back restores every byte of the position.
void check_all_moves(Position& pos) {
  Snapshot before(pos);
  for (const ScoredMove& sm : LegalMoveList(pos)) {
    // Asked before the move is played, because the query predicts the check from the current
    // position.
    bool predicted = pos.move_gives_check(sm.move);
    PositionState st;
    pos.play_move(sm.move, st, true);  // computes the checkers unconditionally
    ASSERT_EQ(predicted, pos.checkers() != 0) << move_text(sm.move, pos.chess960());
    expect_state_matches_fresh_setup(pos);
    pos.take_back(sm.move);
    ASSERT_TRUE(before.same_as(pos)) << "after " << move_text(sm.move, pos.chess960());
  }
}

// Checks all moves of the node before descending, so depth 3 covers positions up to three plies
// below the root. Stops at the first fatal failure instead of repeating it across the tree.
void walk_tree(Position& pos, int depth) {
  check_all_moves(pos);
  if (depth <= 1 || testing::Test::HasFatalFailure()) return;
  PositionState st;
  for (const ScoredMove& sm : LegalMoveList(pos)) {
    // One state serves all siblings, since each move is taken back before the next one is played
    // into it.
    pos.play_move(sm.move, st);
    walk_tree(pos, depth - 1);
    pos.take_back(sm.move);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(MakeMove, IncrementalStateAlongTrees) {
  for (auto& [fen, chess960] : StartFens) {
    Position pos;
    PositionState st;
    // The second column of StartFens is a text flag, where "1" selects Chess960 rules.
    pos.set_from_fen(fen, chess960[0] == '1', &st, nullptr);
    walk_tree(pos, 3);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Random games reach promotions, under-promotions and long games.
template <typename Visit>
void random_games(int games, Visit visit) {
  Xorshift64Star rng(20201108);
  for (int g = 0; g < games; ++g) {
    auto& [fen, chess960] = StartFens[g % std::size(StartFens)];
    // The position refers to the states played into it, so they must keep their addresses; a deque
    // does so while growing at its end.
    std::deque<PositionState> states(1);
    Position pos;
    pos.set_from_fen(fen, chess960[0] == '1', &states.back(), nullptr);
    for (int ply = 0; ply < 300; ++ply) {
      visit(pos);
      LegalMoveList legal(pos);
      // Tested after visit, so mates and stalemates are visited too, and before the modulo below,
      // which needs at least one legal move.
      if (!legal.size() || pos.halfmove_clock() >= 100 || testing::Test::HasFatalFailure()) break;
      Move m = legal.begin()[rng.next() % legal.size()].move;
      pos.play_move(m, states.emplace_back());
    }
  }
}

TEST(MakeMove, IncrementalStateAlongRandomGames) {
  random_games(200, [](Position& pos) { check_all_moves(pos); });
}

// Pseudo-legality is asked of arbitrary 16-bit values (hash moves, killers):
// together with legality it must accept exactly the legal moves.
TEST(MoveQueries, PseudoLegalityOverAllMoveValues) {
  int visited = 0;
  random_games(12, [&](Position& pos) {
    // Only every eighth position is examined, as each one costs a pass over all 65536 values.
    if (++visited % 8) return;
    std::bitset<65536> legal;
    for (const ScoredMove& sm : LegalMoveList(pos)) legal.set(sm.move);
    // is_legal is asked only once is_pseudo_legal has accepted the value, since the && stops at
    // the first false.
    for (Move m = 0; m < 65536; ++m)
      ASSERT_EQ(pos.is_pseudo_legal(m) && pos.is_legal(m), bool(legal[m]))
          << pos.to_fen() << " " << move_text(m, pos.chess960()) << " kind " << (m >> 14);
  });
}

// The staged kinds partition the non-evasions, and quiet checks are exactly
// the checking quiet moves other than castling and promotions.
TEST(MoveGeneration, StagedKindsAgreeWithFullGeneration) {
  random_games(60, [](Position& pos) {
    ScoredMove buffer[MoveListCapacity];
    // Copies the moves out, so the shared buffer can be reused by the next call, and sorts them,
    // because the stages are compared as sets and std::merge needs sorted input.
    auto collect = [&](GenerationKind kind) {
      ScoredMove* end = generate_moves(pos, kind, buffer);
      std::vector<Move> moves;
      for (ScoredMove* p = buffer; p != end; ++p) moves.push_back(p->move);
      std::sort(moves.begin(), moves.end());
      return moves;
    };
    // In check, only one direction is tested: every legal move must be among the evasions, while
    // the generator may also give moves that is_legal rejects later.
    if (pos.checkers()) {
      std::vector<Move> evasions = collect(Evasions);
      for (const ScoredMove& sm : LegalMoveList(pos))
        ASSERT_TRUE(std::binary_search(evasions.begin(), evasions.end(), sm.move));
      return;
    }
    std::vector<Move> captures = collect(Captures), quiets = collect(Quiets), all = collect(NonEvasions);
    std::vector<Move> both;
    // merge keeps duplicates, so a move generated both as a capture and as a quiet move would
    // appear twice and break the equality.
    std::merge(captures.begin(), captures.end(), quiets.begin(), quiets.end(), std::back_inserter(both));
    ASSERT_EQ(both, all) << pos.to_fen();
    // Compared among legal moves: the generator may skip king moves next to
    // the enemy king, which are never legal.
    std::vector<Move> expected_checks, quiet_checks;
    // Walks the sorted quiets, so expected_checks comes out sorted and can be compared directly
    // with the sorted quiet checks.
    for (Move m : quiets)
      if (move_kind(m) == NormalMove && pos.is_legal(m) && pos.move_gives_check(m)) expected_checks.push_back(m);
    for (Move m : collect(QuietChecks))
      if (pos.is_legal(m)) quiet_checks.push_back(m);
    ASSERT_EQ(quiet_checks, expected_checks) << pos.to_fen();
  });
}

// Keeps only promotions and leaves them in generation order, which is what the caller checks.
std::vector<std::string> generated_texts(const std::string& fen, GenerationKind kind) {
  Position pos;
  PositionState st;
  pos.set_from_fen(fen, false, &st, nullptr);
  ScoredMove buffer[MoveListCapacity];
  std::vector<std::string> texts;
  for (ScoredMove *p = buffer, *end = generate_moves(pos, kind, buffer); p != end; ++p)
    if (move_kind(p->move) == Promotion) texts.push_back(move_text(p->move, false));
  return texts;
}

TEST(MoveGeneration, PromotionOrder) {
  using V = std::vector<std::string>;
  // The two positions differ in the black king. From a8 a knight attacks b6 but not h7, so only in
  // the second does the knight promotion give check, and there it moves from the quiet stage to
  // the capture stage. The queen promotion belongs to the captures in both, even though nothing is
  // captured.
  const std::string far = "8/P6k/8/8/8/8/8/K7 w - - 0 1", near = "8/P7/1k6/8/8/8/8/K7 w - - 0 1";
  EXPECT_EQ(generated_texts(far, NonEvasions), (V{"a7a8q", "a7a8r", "a7a8b", "a7a8n"}));
  EXPECT_EQ(generated_texts(far, Captures), (V{"a7a8q"}));
  EXPECT_EQ(generated_texts(far, Quiets), (V{"a7a8r", "a7a8b", "a7a8n"}));
  EXPECT_EQ(generated_texts(near, NonEvasions), (V{"a7a8q", "a7a8n", "a7a8r", "a7a8b"}));
  EXPECT_EQ(generated_texts(near, Captures), (V{"a7a8q", "a7a8n"}));
  EXPECT_EQ(generated_texts(near, Quiets), (V{"a7a8r", "a7a8b"}));
}

TEST(MoveGeneration, SpecialCasesOfLegality) {
  struct Case {
    const char* fen;
    bool chess960;
    const char* move;
    bool legal;
  };
  // Chess960 castling is written as the king moving onto its own rook, hence c1b1. In the queen
  // and bishop case, the queen on a6 attacks along b5 and c4 to d3, so the capture is illegal only
  // if the king's old square counts as empty.
  const Case cases[] = {
      {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", false, "b5c6", false},     // en passant exposes the king
      {"4k3/8/8/8/8/8/8/R3K2r w Q - 0 1", false, "e1c1", false},     // castling out of check
      {"4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", false, "e1g1", false},  // through an attacked square
      {"4k3/8/8/8/8/8/6r1/R3K2R w KQ - 0 1", false, "e1g1", false},  // into check
      {"4k3/8/8/8/8/8/6r1/R3K2R w KQ - 0 1", false, "e1c1", true},
      {"4k3/8/8/8/8/8/8/qRK5 w B - 0 1", true, "c1b1", false},          // rook hid the queen
      {"3qk3/8/8/8/8/8/8/1RK5 w B - 0 1", true, "c1b1", true},          // king stays, rook may land attacked
      {"3R4/8/q4k2/2B5/1NK5/3b4/8/8 w - - 0 1", false, "c4d3", false},  // second checker behind the first
      {"8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3 0 1", false, "e4d3", true},      // en passant blocks a check
  };
  for (const Case& c : cases) {
    Position pos;
    PositionState st;
    pos.set_from_fen(c.fen, c.chess960, &st, nullptr);
    // Remains NoMove if the generator does not produce the move. An illegal move may thus be
    // refused either by the generator or by is_legal, and both count as not legal.
    Move m = NoMove;
    ScoredMove buffer[MoveListCapacity];
    for (ScoredMove *p = buffer, *end = generate_moves(pos, pos.checkers() ? Evasions : NonEvasions, buffer); p != end;
         ++p)
      if (move_text(p->move, c.chess960) == c.move) m = p->move;
    bool legal = m != NoMove && pos.is_legal(m);
    EXPECT_EQ(legal, c.legal) << c.fen << " " << c.move;
    // Asks the same through the legal list; the extra test keeps a NoMove from counting as found.
    EXPECT_EQ(LegalMoveList(pos).contains(m) && m != NoMove, c.legal) << c.fen << " " << c.move;
  }
}

TEST(MoveQueries, PseudoLegalRejections) {
  Position pos;
  PositionState st;
  pos.set_from_fen("4k3/8/8/8/8/8/4P3/r3K2N w - - 0 1", false, &st, nullptr);
  EXPECT_FALSE(pos.is_pseudo_legal(make_move(SqA1, SqA2)));  // enemy piece
  pos.set_from_fen("4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", false, &st, nullptr);
  EXPECT_FALSE(pos.is_pseudo_legal(make_move(SqE2, SqE4)));  // double push through a piece
  EXPECT_FALSE(pos.is_pseudo_legal(make_move(SqE1, SqE3)));  // out of reach
  // A distant rook check: only blocking moves and king moves are pseudo-legal.
  pos.set_from_fen("4r1k1/8/8/8/8/2N5/8/4K3 w - - 0 1", false, &st, nullptr);
  // The rook on e8 checks along the e-file. The knight blocks it on e4, while d5 leaves the line
  // open.
  EXPECT_TRUE(pos.is_pseudo_legal(make_move(SqC3, SqE4)));
  EXPECT_FALSE(pos.is_pseudo_legal(make_move(SqC3, SqD5)));
  // Double check: only the king.
  pos.set_from_fen("4r1k1/8/8/8/8/2N2n2/8/4K3 w - - 0 1", false, &st, nullptr);
  // The same block no longer helps, because the knight on f3 gives check as well.
  EXPECT_FALSE(pos.is_pseudo_legal(make_move(SqC3, SqE4)));
  EXPECT_TRUE(pos.is_pseudo_legal(make_move(SqE1, SqD1)));
}

TEST(MoveQueries, GivesCheckCases) {
  struct Case {
    const char* fen;
    const char* move;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/4P3/4R1K1 w - - 0 1", "e2e4"},  // not a check: pawn stays on the file
      {"8/8/8/8/3k4/8/1P6/B5K1 w - - 0 1", "b2b3"},   // discovered check by a push off the line
      {"8/3k1P2/8/8/8/8/8/6K1 w - - 0 1", "f7f8n"},   // knight promotion checks
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1"},     // the castled rook checks
      {"7k/8/8/3pP3/8/8/8/B5K1 w - d6 0 1", "e5d6"},  // en passant opens the long diagonal
  };
  // Matched to cases by index, so both arrays must keep the same order. In the last case the white
  // pawn leaves e5, which clears the bishop's line from a1 to the king on h8.
  const bool expected[] = {false, true, true, true, true};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Position pos;
    PositionState st;
    pos.set_from_fen(cases[i].fen, false, &st, nullptr);
    Move m = move_from_text(pos, cases[i].move);
    // A move text that does not fit its position ends the test here, so NoMove is never passed to
    // the query.
    ASSERT_NE(m, NoMove) << cases[i].fen;
    EXPECT_EQ(pos.move_gives_check(m), expected[i]) << cases[i].fen << " " << cases[i].move;
  }
}

TEST(MoveQueries, StaticExchange) {
  struct Case {
    const char* fen;
    const char* move;
    Value threshold;
    bool result;
  };
  // The 1276 and 1277 pair brackets an exact result. With two white rooks on the file, the
  // exchange wins a rook, loses one and wins another, which nets one rook: 1276 is reached and
  // 1277 is not. With a single white rook the net is 0, so even threshold 1 fails. The en passant
  // case fails at 1 although it wins a pawn, because such moves count as 0.
  const Case cases[] = {
      {"4k3/8/3p4/4n3/3P4/8/8/4K3 w - - 0 1", "d4e5", 0, true},       // pawn takes defended knight
      {"4k3/8/3p4/4p3/8/8/8/4QK2 w - - 0 1", "e1e5", 0, false},       // queen takes defended pawn
      {"4k3/4r3/8/4r3/8/8/4R3/4R1K1 w - - 0 1", "e2e5", 1276, true},  // x-ray recapture
      {"4k3/4r3/8/4r3/8/8/4R3/4R1K1 w - - 0 1", "e2e5", 1277, false},
      {"4k3/4r3/8/4r3/8/8/4R3/6K1 w - - 0 1", "e2e5", 1, false},  // R takes R, R recaptures
      {"4k3/8/8/4r3/8/8/4R3/4K3 w - - 0 1", "e2e5", 1276, true},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 0, true},  // other kinds count as 0
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 1, false},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0, true},
      {"7k/8/8/3pP3/8/8/8/6K1 w - d6 0 1", "e5d6", 1, false},
  };
  for (const Case& c : cases) {
    Position pos;
    PositionState st;
    pos.set_from_fen(c.fen, false, &st, nullptr);
    Move m = move_from_text(pos, c.move);
    ASSERT_NE(m, NoMove) << c.fen;
    EXPECT_EQ(pos.see_at_least(m, c.threshold), c.result) << c.fen << " " << c.move << " " << c.threshold;
  }
}

using test::Game;

TEST(Repetition, DistancesAndKeys) {
  Game g(Position::StartFen);
  HashKey start = g.pos.key();
  g.play("g1f3 g8f6 f3g1 f6g8");
  EXPECT_EQ(g.pos.key(), start);
  // The distance in plies back to the previous occurrence. It counts as a draw only when that
  // occurrence lies within the searched plies: 4 is not below ply 4 but is below 5.
  EXPECT_EQ(g.pos.state()->repetition, 4);
  EXPECT_FALSE(g.pos.drawn_at_ply(4));
  EXPECT_TRUE(g.pos.drawn_at_ply(5));
  g.play("g1f3 g8f6 f3g1 f6g8");
  // The sign marks an earlier occurrence that was itself a repetition.
  EXPECT_EQ(g.pos.state()->repetition, -4);
  EXPECT_TRUE(g.pos.drawn_at_ply(1));  // a third occurrence is a draw anywhere

  Game e(Position::StartFen);
  e.play("e2e4");
  // The square is set only when an enemy pawn stands ready to capture: no black pawn is beside e4,
  // whereas the white pawn on e5 can take on f6.
  EXPECT_EQ(e.pos.ep_square(), NoSquare);
  e.play("d7d5 e4e5 f7f5");
  EXPECT_EQ(e.pos.ep_square(), SqF6);
}

TEST(Repetition, UpcomingRepetition) {
  Game g(Position::StartFen);
  g.play("g1f3 g8f6");
  EXPECT_FALSE(g.pos.upcoming_repetition(10));  // fewer than three reversible plies
  g.play("f3g1");
  EXPECT_TRUE(g.pos.upcoming_repetition(10));  // ...Ng8 returns to the start inside the tree
  EXPECT_FALSE(g.pos.upcoming_repetition(2));  // at the root the earlier position must itself repeat
  // Seven plies have now been played. Ng8 would lead back to the start position, which already
  // stood on the board twice, so the answer is true even at ply 2.
  g.play("f6g8 g1f3 g8f6 f3g1");
  EXPECT_TRUE(g.pos.upcoming_repetition(2));
}

// Takes every pair of squares from both ends and looks the key up at its two possible slots.
TEST(Repetition, CuckooTableHoldsEveryReversibleMove) {
  EXPECT_EQ(init_repetition_table(), 3668);
  int found = 0;
  // Knight to king of both colours. Pawns are left out because their moves cannot be reversed.
  for (Piece pc : {2, 3, 4, 5, 6, 10, 11, 12, 13, 14})
    for (Square a = 0; a < 64; ++a)
      for (Bitboard b = pseudo_attacks(type_of(pc), a); b;) {
        Square s = pop_lsb(b);
        // The XOR is the same in either direction, so a move and its reverse share one key and one
        // stored move, written from the lower to the higher square.
        HashKey k = zobrist::psq[pc][a] ^ zobrist::psq[pc][s] ^ zobrist::side;
        int slot = CuckooKeys[cuckoo_h1(k)] == k ? cuckoo_h1(k) : cuckoo_h2(k);
        ASSERT_EQ(CuckooKeys[slot], k);
        ASSERT_EQ(CuckooMoves[slot], make_move(std::min(a, s), std::max(a, s)));
        ++found;
      }
  // Each of the 3668 stored moves is met twice, once from each end.
  EXPECT_EQ(found, 2 * 3668);
}

TEST(Draws, FiftyMoveRuleSparesCheckmate) {
  Position pos;
  PositionState st;
  // The queen on b7, guarded by its king, gives mate, which outranks the clock at 100. With the
  // queen on b1 there is no mate, so 100 draws and 99 does not yet.
  pos.set_from_fen("k7/1Q6/1K6/8/8/8/8/8 b - - 100 80", false, &st, nullptr);
  EXPECT_FALSE(pos.drawn_at_ply(1));
  pos.set_from_fen("k7/8/1K6/8/8/8/8/1Q6 b - - 100 80", false, &st, nullptr);
  EXPECT_TRUE(pos.drawn_at_ply(1));
  pos.set_from_fen("k7/8/1K6/8/8/8/8/1Q6 b - - 99 80", false, &st, nullptr);
  EXPECT_FALSE(pos.drawn_at_ply(1));
}

// An owner that asks for the changed pieces, as the evaluation's context
// does while it has a network.
struct RecordingOwner : PositionOwner {
  RecordingOwner() { records_changed_pieces_ = true; }
};

// Plays the same capturing promotion without and with a recording owner, then castling and a null
// move.
TEST(ChangedPieces, RecordedOnlyForAnOwnerThatAsks) {
  RecordingOwner owner;
  Position pos;
  PositionState root, st;
  pos.set_from_fen("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", false, &root, nullptr);
  pos.play_move(move_from_text(pos, "a7b8q"), st);
  EXPECT_EQ(pos.state()->changed.count, 1);

  pos.set_from_fen("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", false, &root, &owner);
  pos.play_move(move_from_text(pos, "a7b8q"), st);
  // Refers to the record inside st, so it also shows the castling move below, which is played into
  // the same st.
  const ChangedPieces& c = pos.state()->changed;
  // A capturing promotion changes three pieces: the pawn and the captured rook leave the board,
  // with NoSquare as target, and the queen arrives from NoSquare.
  ASSERT_EQ(c.count, 3);
  EXPECT_EQ(c.piece[0], WhitePawn);
  EXPECT_EQ(c.from[0], SqA7);
  EXPECT_EQ(c.to[0], NoSquare);
  EXPECT_EQ(c.piece[1], BlackRook);
  EXPECT_EQ(c.from[1], SqB8);
  EXPECT_EQ(c.to[1], NoSquare);
  EXPECT_EQ(c.piece[2], WhiteQueen);
  EXPECT_EQ(c.from[2], NoSquare);
  EXPECT_EQ(c.to[2], SqB8);

  pos.set_from_fen("4k3/8/8/8/8/8/8/6KR w H - 0 1", true, &root, &owner);
  pos.play_move(move_from_text(pos, "g1h1"), st);
  // The king already stands on its castling square g1, yet it is still recorded, with equal
  // squares, ahead of the rook.
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.piece[0], WhiteKing);
  EXPECT_EQ(c.from[0], SqG1);
  EXPECT_EQ(c.to[0], SqG1);
  EXPECT_EQ(c.piece[1], WhiteRook);
  EXPECT_EQ(c.from[1], SqH1);
  EXPECT_EQ(c.to[1], SqF1);

  PositionState null_state;
  pos.play_null_move(null_state);
  // A null move changes no piece, and the first slot must be cleared as well as the count.
  EXPECT_EQ(pos.state()->changed.count, 0);
  EXPECT_EQ(pos.state()->changed.piece[0], NoPiece);
}

TEST(NullMove, FlipsSideAndClearsEnPassant) {
  Game g("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
  HashKey before = g.pos.key();
  Snapshot snapshot(g.pos);
  PositionState st;
  g.pos.play_null_move(st);
  EXPECT_EQ(g.pos.side_to_move(), Black);
  EXPECT_EQ(g.pos.ep_square(), NoSquare);
  // The key must equal that of the same board set up with Black to move and no en passant square,
  // so both parts of the key have to change.
  EXPECT_EQ(g.pos.key(), Game("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3").pos.key());
  g.pos.take_back_null();
  EXPECT_EQ(g.pos.key(), before);
  EXPECT_TRUE(snapshot.same_as(g.pos));
}

}  // namespace
}  // namespace marvolt
