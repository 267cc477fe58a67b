/*
 * Decides which searched positions of a self-play game become data and when the game stops. Both
 * keep_position and Adjudicator::record take the score made by reported_score, while board_outcome
 * looks at the board alone.
 */
#include "datagen/game_rules.h"

#include <cstdlib>

#include "board/game_end.h"
#include "board/notation.h"
#include "board/position.h"

namespace marvolt::datagen {

namespace {
constexpr int MateCp = 100000;
}  // namespace

ReportedScore reported_score(Value v) {
  // As a "score" in an info line would say it.
  if (!is_mate_value(v)) return {to_centipawns(v), false};
  return {v > 0 ? MateCp : -MateCp, true};
}

bool keep_position(const Position& pos, Move best, ReportedScore score) {
  return pos.game_ply() >= MinKeptPly && !pos.checkers() && !pos.is_capture_or_promotion(best) && !score.mate &&
         std::abs(score.cp) <= MaxKeptScore;
}

Outcome board_outcome(const Position& pos) { return outcome_of(game_end(pos), pos.side_to_move()); }

Outcome Adjudicator::record(ReportedScore score, Color side, int ply) {
  const int white_cp = side == White ? score.cp : -score.cp;
  // The sign of the run names the leader, so a swing from +1500 to -1500 restarts it at -1. Black
  // to move at -1600 gives White 1600 and extends White's run.
  if (white_cp >= WinScore) win_run_ = win_run_ > 0 ? win_run_ + 1 : 1;
  else if (white_cp <= -WinScore) win_run_ = win_run_ < 0 ? win_run_ - 1 : -1;
  else win_run_ = 0;
  if (win_run_ >= WinMoves) return Outcome::WhiteWins;
  if (win_run_ <= -WinMoves) return Outcome::BlackWins;

  draw_run_ = ply >= DrawFromPly && std::abs(score.cp) <= DrawScore ? draw_run_ + 1 : 0;
  if (draw_run_ >= DrawMoves) return Outcome::Draw;
  return Outcome::None;
}

}  // namespace marvolt::datagen
