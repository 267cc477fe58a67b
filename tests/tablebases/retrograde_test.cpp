// An independent truth for the 3-piece endings: a retrograde solver that
// knows nothing of the table files, compared with the WDL probe on every
// legal position, both sides to move and both colour assignments.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/movegen.h"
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
  std::string fen;
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      char c = board[make_square(f, r)];
      if (!c) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += char('0' + empty);
    if (r) fen += '/';
  }
  return fen + (stm ? " b - - 0 1" : " w - - 0 1");
}

bool placement_legal(int idx, PieceType type) {
  const Square x = idx & 63, bk = (idx >> 6) & 63, wk = (idx >> 12) & 63;
  if (wk == bk || x == wk || x == bk || distance(wk, bk) <= 1) return false;
  return type != Pawn || (rank_of(x) >= 1 && rank_of(x) <= 6);
}

// Successor codes below 0 stand for results outside this ending.
constexpr int SuccessorDraw = -1, SuccessorWonForMover = -2, SuccessorLostForMover = -3;

std::vector<Result> solve(PieceType type, const std::array<std::vector<Result>, 8>& solved) {
  std::vector<Result> result(Positions, Illegal);
  std::vector<int> first(Positions + 1, 0);
  std::vector<int> successors;
  successors.reserve(Positions * 12);
  for (int idx = 0; idx < Positions; ++idx) {
    first[idx] = int(successors.size());
    if (!placement_legal(idx, type)) continue;
    test::TestPosition t(fen_of(idx, type));
    Position& pos = t.pos;
    const Color us = pos.side_to_move();
    if (pos.attackers_of(pos.king_square(opposite(us))) & pos.pieces(us)) continue;
    result[idx] = Unknown;
    const Square x = idx & 63, bk = (idx >> 6) & 63, wk = (idx >> 12) & 63;
    const LegalMoveList moves(pos);
    for (const ScoredMove& sm : moves) {
      const Square from = move_from(sm.move), to = move_to(sm.move);
      if (us == Black) {
        successors.push_back(to == x ? SuccessorDraw : index_of(0, wk, to, x));
      } else if (from == wk) {
        successors.push_back(index_of(1, to, bk, x));
      } else if (move_kind(sm.move) == Promotion) {
        const Result r = solved[promotion_type(sm.move)][index_of(1, wk, bk, to)];
        successors.push_back(r == Won ? SuccessorWonForMover : r == Lost ? SuccessorLostForMover : SuccessorDraw);
      } else {
        successors.push_back(index_of(1, wk, bk, to));
      }
    }
    if (moves.size() == 0) result[idx] = pos.checkers() ? Lost : Drawn;
  }
  first[Positions] = int(successors.size());

  for (bool changed = true; changed;) {
    changed = false;
    for (int idx = 0; idx < Positions; ++idx) {
      if (result[idx] != Unknown) continue;
      bool win = false, all_lose = true;
      for (int k = first[idx]; k < first[idx + 1]; ++k) {
        const int s = successors[k];
        const Result r = s == SuccessorDraw          ? Drawn
                         : s == SuccessorWonForMover ? Won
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
      test::TestPosition flipped(fen_of(idx, type, true));
      TbStatus flipped_status;
      const int got_flipped = test::probe_wdl(flipped.pos, &flipped_status);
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
    if (type == Queen || type == Rook) EXPECT_GT(counts[Won], counts[Drawn]);
    if (type == Bishop || type == Knight) EXPECT_EQ(counts[Won] + counts[Lost], 0);
  }
}

}  // namespace
}  // namespace marvolt
