// An independent truth for the 3-piece endings: a retrograde solver that
// knows nothing of the table files, compared with the WDL probe on every
// legal position, both sides to move and both colour assignments.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "tb_fixture.h"

namespace marvolt {
namespace {

enum Result : std::uint8_t { Unknown, Won, Lost, Drawn, Illegal };

// King, king and one white piece; index ((stm * 64 + wk) * 64 + bk) * 64 + piece square.
constexpr int Positions = 2 * 64 * 64 * 64;
constexpr int index_of(int stm, Square wk, Square bk, Square x) { return ((stm * 64 + wk) * 64 + bk) * 64 + x; }

// With colours_exchanged the same position is written with the colours
// exchanged and the board mirrored, which the probe must find just as well.
std::string fen_of(int idx, PieceType type, bool colours_exchanged = false) {
  const Square x = idx & 63, bk = (idx >> 6) & 63, wk = (idx >> 12) & 63;
  int stm = idx >> 18;
  char board[64];
  for (char& c : board) c = 0;
  const int q = colours_exchanged ? 56 : 0;
  board[wk ^ q] = colours_exchanged ? 'k' : 'K';
  board[bk ^ q] = colours_exchanged ? 'K' : 'k';
  board[x ^ q] = colours_exchanged ? " pnbrqk"[type] : " PNBRQK"[type];
  stm ^= int(colours_exchanged);
  return test::fen_from_board(board, stm);
}

// Successor codes below 0 stand for results outside this ending.
constexpr int SuccessorDraw = -1, SuccessorWonForMover = -2, SuccessorLostForMover = -3;

Bitboard piece_attacks(PieceType type, Square x, Bitboard occupied) {
  return type == Pawn ? pawn_attacks(White, x) : attacks(type, x, occupied);
}

// The solver generates its own moves from the attack tables: with a lone
// king against king and piece, only the defending king can capture and
// only the white piece can give check.
bool legal_placement(int idx, PieceType type) {
  const Square x = idx & 63, bk = (idx >> 6) & 63, wk = (idx >> 12) & 63;
  const int stm = idx >> 18;
  if (wk == bk || x == wk || x == bk || distance(wk, bk) <= 1) return false;
  if (type == Pawn && (rank_of(x) == 0 || rank_of(x) == 7)) return false;
  const Bitboard occupied = square_bb(wk) | square_bb(bk) | square_bb(x);
  return stm == 1 || !(piece_attacks(type, x, occupied) & square_bb(bk));
}

std::vector<Result> solve(PieceType type, const std::array<std::vector<Result>, 8>& solved) {
  std::vector<Result> result(Positions, Illegal);
  std::vector<int> first(Positions + 1, 0);
  std::vector<int> successors;
  successors.reserve(Positions * 10);
  auto promoted = [&](PieceType pt, int idx) {
    const Result r = solved[pt][idx];
    return r == Won ? SuccessorWonForMover : r == Lost ? SuccessorLostForMover : SuccessorDraw;
  };
  for (int idx = 0; idx < Positions; ++idx) {
    first[idx] = int(successors.size());
    if (!legal_placement(idx, type)) continue;
    result[idx] = Unknown;
    const Square x = idx & 63, bk = (idx >> 6) & 63, wk = (idx >> 12) & 63;
    const Bitboard occupied = square_bb(wk) | square_bb(bk) | square_bb(x);
    const std::size_t before = successors.size();
    bool in_check = false;
    if (idx >> 18 == 0) {
      for (Bitboard b = pseudo_attacks(King, wk) & ~square_bb(x); b;) {
        const Square to = pop_lsb(b);
        if (distance(to, bk) > 1) successors.push_back(index_of(1, to, bk, x));
      }
      if (type == Pawn) {
        const Square to = x + North;
        if (!(occupied & square_bb(to))) {
          if (rank_of(to) == 7) {
            for (PieceType pt : {Queen, Rook, Bishop, Knight})
              successors.push_back(promoted(pt, index_of(1, wk, bk, to)));
          } else {
            successors.push_back(index_of(1, wk, bk, to));
            if (rank_of(x) == 1 && !(occupied & square_bb(to + North)))
              successors.push_back(index_of(1, wk, bk, to + North));
          }
        }
      } else {
        for (Bitboard b = piece_attacks(type, x, occupied) & ~occupied; b;)
          successors.push_back(index_of(1, wk, bk, pop_lsb(b)));
      }
    } else {
      in_check = piece_attacks(type, x, occupied) & square_bb(bk);
      const Bitboard guarded = piece_attacks(type, x, occupied ^ square_bb(bk));
      for (Bitboard b = pseudo_attacks(King, bk); b;) {
        const Square to = pop_lsb(b);
        if (distance(to, wk) <= 1) continue;
        if (to == x) successors.push_back(SuccessorDraw);
        else if (!(guarded & square_bb(to))) successors.push_back(index_of(0, wk, to, x));
      }
    }
    if (successors.size() == before) result[idx] = in_check ? Lost : Drawn;
  }
  first[Positions] = int(successors.size());
  for (bool changed = true; changed;) {
    changed = false;
    for (int idx = 0; idx < Positions; ++idx) {
      if (result[idx] != Unknown) continue;
      bool win = false, all_lose = true;
      for (int k = first[idx]; k < first[idx + 1]; ++k) {
        const int s = successors[k];
        const Result r = s == SuccessorDraw           ? Drawn
                         : s == SuccessorWonForMover  ? Won
                         : s == SuccessorLostForMover ? Lost
                                                      : result[s];
        win |= r == Lost;
        all_lose &= r == Won;
      }
      if (win || all_lose) {
        result[idx] = win ? Won : Lost;
        changed = true;
      }
    }
  }
  for (Result& r : result)
    if (r == Unknown) r = Drawn;
  return result;
}

TEST(TablebaseRetrograde, WdlProbeAgreesWithSolverOnEveryThreePiecePosition) {
  REQUIRE_SYZYGY();
  ASSERT_EQ(test::load_tables(test::syzygy_dir()), "info string Found 35 tablebases");
  std::array<std::vector<Result>, 8> solved;
  for (PieceType type : {Queen, Rook, Bishop, Knight, Pawn}) {
    solved[type] = solve(type, solved);
    int checked = 0, mismatches = 0;
    int counts[5] = {};
    for (int idx = 0; idx < Positions; ++idx) {
      const Result r = solved[type][idx];
      if (r == Illegal) continue;
      ++counts[r];
      const int expected = r == Won ? Win : r == Lost ? Loss : Draw;
      test::TestPosition t(fen_of(idx, type));
      TbStatus status;
      const int got = test::probe_wdl(t.pos, &status);
      // Every eighth position again with the colours exchanged.
      int got_flipped = expected;
      TbStatus flipped_status = Success;
      if (idx % 8 == 0) {
        test::TestPosition flipped(fen_of(idx, type, true));
        got_flipped = test::probe_wdl(flipped.pos, &flipped_status);
      }
      ++checked;
      if (got != expected || got_flipped != expected || status == Failed || flipped_status == Failed) {
        if (++mismatches <= 5)
          ADD_FAILURE() << fen_of(idx, type) << ": solver " << expected << ", probe " << got << " / flipped "
                        << got_flipped;
      }
    }
    EXPECT_EQ(mismatches, 0) << "piece " << type;
    EXPECT_GT(checked, 100000);
    // Queen and rook win from most positions, bishop and knight never do.
    if (type == Queen || type == Rook) {
      EXPECT_GT(counts[Won], counts[Drawn]);
    }
    if (type == Bishop || type == Knight) {
      EXPECT_EQ(counts[Won] + counts[Lost], 0);
    }
  }
}

}  // namespace
}  // namespace marvolt
