#include "datagen/game_rules.h"

#include <cstdlib>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"

namespace marvolt::datagen {

namespace {
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;
constexpr int MateCp = 100000;
}  // namespace

int result_for(Outcome outcome, Color c) {
  if (outcome == Outcome::Draw || outcome == Outcome::None) return 0;
  return (outcome == Outcome::WhiteWins) == (c == White) ? 1 : -1;
}

ReportedScore reported_score(Value v) {
  // As a "score" in an info line would say it.
  if (!is_mate_value(v)) return {to_centipawns(v), false};
  return {v > 0 ? MateCp : -MateCp, true};
}

bool keep_position(const Position& pos, Move best, ReportedScore score) {
  return pos.game_ply() >= MinKeptPly && !pos.checkers() && !pos.is_capture_or_promotion(best) && !score.mate &&
         std::abs(score.cp) <= MaxKeptScore;
}

bool insufficient_material(const Position& pos) {
  if (pos.pieces(Pawn) || pos.pieces(Rook) || pos.pieces(Queen)) return false;
  if (popcount(pos.pieces()) <= 3) return true;
  const Bitboard minors = pos.pieces(Knight, Bishop);
  return !pos.pieces(Knight) && (!(minors & DarkSquares) || !(minors & ~DarkSquares));
}

Outcome board_outcome(const Position& pos) {
  if (!LegalMoveList(pos).size()) {
    if (!pos.checkers()) return Outcome::Draw;
    return pos.side_to_move() == White ? Outcome::BlackWins : Outcome::WhiteWins;
  }
  if (pos.halfmove_clock() >= 100 || pos.state()->repetition < 0 || insufficient_material(pos)) return Outcome::Draw;
  return Outcome::None;
}

Outcome Adjudicator::record(ReportedScore score, Color side, int ply) {
  const int white_cp = side == White ? score.cp : -score.cp;
  if (white_cp >= WinScore)
    win_run_ = win_run_ > 0 ? win_run_ + 1 : 1;
  else if (white_cp <= -WinScore)
    win_run_ = win_run_ < 0 ? win_run_ - 1 : -1;
  else
    win_run_ = 0;
  if (win_run_ >= WinMoves) return Outcome::WhiteWins;
  if (win_run_ <= -WinMoves) return Outcome::BlackWins;

  draw_run_ = ply >= DrawFromPly && std::abs(score.cp) <= DrawScore ? draw_run_ + 1 : 0;
  if (draw_run_ >= DrawMoves) return Outcome::Draw;
  return Outcome::None;
}

}  // namespace marvolt::datagen
