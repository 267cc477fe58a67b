/*
 * Moves are handed out lazily: a constructor chooses the starting stage, and each next_move call
 * resumes there and returns one move, or NoMove once the list is exhausted. Main search, evasions,
 * probcut and quiescence each run through their own stretch of stages by adding one to stage_, so
 * the order of the enum is part of the logic. Generated moves land in moves_, with cur_ and end_
 * bounding the unread part; a scoring method rates them, and pick_best or the partial sort turns
 * the ratings into an order.
 */
#include "search/movepick.h"

#include <algorithm>

#include "search/parameters.h"

namespace marvolt {

void partial_insertion_sort(ScoredMove* begin, ScoredMove* end, int limit) {
  if (begin == end) return;
  // With scores 5, -10, 9, 7 and limit 0 the result is 9, 7, 5, -10: the -10 is never inserted,
  // only displaced as the prefix grows.
  for (ScoredMove *sorted_end = begin, *p = begin + 1; p < end; ++p)
    if (p->score >= limit) {
      ScoredMove moving = *p, *q;
      *p = *++sorted_end;
      for (q = sorted_end; q != begin && (q - 1)->score < moving.score; --q) *q = *(q - 1);
      *q = moving;
    }
}

MoveOrderer::MoveOrderer(const Position& pos, Move hash_move, Depth depth, const FromToHistory* from_to,
                         const EarlyPlyHistory* early_ply, const CaptureStats* capture_stats,
                         const FollowUpSet& follow_ups, Move counter_move, const Move* killers, int ply)
    : pos_(pos),
      from_to_(from_to),
      early_ply_(early_ply),
      capture_stats_(capture_stats),
      hash_move_(hash_move),
      depth_(depth),
      ply_(ply) {
  // Only the pointers are copied, so the history tables must outlive the orderer.
  std::copy(follow_ups, follow_ups + 6, follow_ups_);
  refutations_[0].move = killers[0];
  refutations_[1].move = killers[1];
  refutations_[2].move = counter_move;
  // The negation adds 1 when the hash move is missing or not pseudo-legal here, which skips its
  // stage: not in check, MainHashMove (0) + 1 is GenerateCaptures.
  stage_ = (pos.checkers() ? EvasionHashMove : MainHashMove) + !(hash_move && pos.is_pseudo_legal(hash_move));
}

MoveOrderer::MoveOrderer(const Position& pos, Move hash_move, Depth depth, const FromToHistory* from_to,
                         const CaptureStats* capture_stats, const FollowUpSet& follow_ups, Square recapture_square)
    : pos_(pos),
      from_to_(from_to),
      capture_stats_(capture_stats),
      hash_move_(hash_move),
      recapture_square_(recapture_square),
      depth_(depth) {
  std::copy(follow_ups, follow_ups + 6, follow_ups_);
  // In check the evasion stages are used, so the depth and recapture filters below do not apply.
  if (pos.checkers()) stage_ = EvasionHashMove + !(hash_move && pos.is_pseudo_legal(hash_move));
  else
    stage_ = QsHashMove +
             !(hash_move && (depth >= -4 || move_to(hash_move) == recapture_square) && pos.is_pseudo_legal(hash_move));
}

MoveOrderer::MoveOrderer(const Position& pos, Move hash_move, Value threshold, const CaptureStats* capture_stats)
    : pos_(pos), capture_stats_(capture_stats), hash_move_(hash_move), threshold_(threshold) {
  stage_ = ProbcutHashMove + !(hash_move && pos.is_capture(hash_move) && pos.is_pseudo_legal(hash_move) &&
                               pos.see_at_least(hash_move, threshold));
}

void MoveOrderer::score_captures() {
  for (ScoredMove* m = cur_; m < end_; ++m) {
    Square to = move_to(m->move);
    Piece victim = pos_.piece_on(to);
    m->score = 6 * PieceValue[MgPhase][victim] + capture_stats_->entry[pos_.moved_piece(m->move)][to][type_of(victim)];
  }
}

void MoveOrderer::score_quiets() {
  Color us = pos_.side_to_move();
  // Depth 7 gives weight 2, and depth 12 or more gives 4. Beyond the table's four plies there is
  // no row to read, hence the second test in the loop.
  int early_weight = ply_ < EarlyPlyHistory::Plies ? std::min(depth_ / 3, 4) : 0;
  for (ScoredMove* m = cur_; m < end_; ++m) {
    Piece pc = pos_.moved_piece(m->move);
    Square to = move_to(m->move);
    m->score = from_to_->get(us, m->move) + 2 * follow_ups_[0]->get(pc, to) + 2 * follow_ups_[1]->get(pc, to) +
               2 * follow_ups_[3]->get(pc, to) + follow_ups_[5]->get(pc, to);
    if (ply_ < EarlyPlyHistory::Plies) m->score += early_weight * early_ply_->entry[ply_][move_from_to(m->move)];
  }
}

void MoveOrderer::score_evasions() {
  Color us = pos_.side_to_move();
  for (ScoredMove* m = cur_; m < end_; ++m) {
    Piece pc = pos_.moved_piece(m->move);
    // Equal victims are ordered by the lower type number of the capturing piece. The 1 << 28 taken
    // from quiet moves far exceeds any history sum, so they all rank after the captures.
    if (pos_.is_capture(m->move)) m->score = PieceValue[MgPhase][pos_.piece_on(move_to(m->move))] - type_of(pc);
    else m->score = from_to_->get(us, m->move) + follow_ups_[0]->get(pc, move_to(m->move)) - (1 << 28);
  }
}

// One selection-sort step, so a node that stops early never pays for a full sort. The range must
// not be empty.
ScoredMove MoveOrderer::pick_best() {
  ScoredMove* best = cur_;
  for (ScoredMove* p = cur_ + 1; p < end_; ++p)
    if (p->score > best->score) best = p;
  std::swap(*best, *cur_);
  return *cur_++;
}

Move MoveOrderer::next_move(bool skip_quiets) {
  switch (stage_) {
    case MainHashMove:
    case EvasionHashMove:
    case ProbcutHashMove:
    case QsHashMove: ++stage_; return hash_move_;

    case GenerateCaptures:
    case GenerateProbcut:
    case GenerateQsCaptures:
      // Losing captures are later packed from moves_ up to end_bad_, which never overtakes cur_,
      // so no unread capture is overwritten.
      cur_ = end_bad_ = moves_;
      end_ = generate_moves(pos_, Captures, cur_);
      score_captures();
      ++stage_;
      // Three stages share this code, so the switch is entered again to reach the right successor.
      return next_move(skip_quiets);

    case WinningCaptures:
      while (cur_ < end_) {
        ScoredMove m = pick_best();
        if (m.move == hash_move_) continue;
        // A score of 1024 with a share of 69 tolerates an exchange loss of 69.
        if (pos_.see_at_least(m.move, -params::WinningCaptureSeeShare * m.score / 1024)) return m.move;
        *end_bad_++ = m;
      }
      // A counter-move equal to a killer is offered once.
      cur_ = refutations_;
      end_ = refutations_ + 3;
      if (refutations_[2].move == refutations_[0].move || refutations_[2].move == refutations_[1].move) --end_;
      ++stage_;
      [[fallthrough]];

    case KillersAndCounter:
      while (cur_ < end_) {
        Move m = (cur_++)->move;
        // Killers and counter-moves were recorded in other positions, so they must be tested
        // against this one.
        if (m != NoMove && m != hash_move_ && !pos_.is_capture(m) && pos_.is_pseudo_legal(m)) return m;
      }
      ++stage_;
      [[fallthrough]];

    case GenerateQuiets:
      if (!skip_quiets) {
        // Quiet moves start behind the losing captures, which must survive until the last stage.
        cur_ = end_bad_;
        end_ = generate_moves(pos_, Quiets, cur_);
        score_quiets();
        // At depth 2 and 3000 per ply, quiet moves scoring -6000 or better are sorted.
        partial_insertion_sort(cur_, end_, -params::QuietSortLimitPerPly * depth_);
      }
      ++stage_;
      [[fallthrough]];

    case QuietMoves:
      // The flag is read on every call, so a caller can drop the remaining quiet moves midway.
      if (!skip_quiets)
        while (cur_ < end_) {
          Move m = (cur_++)->move;
          if (m != hash_move_ && m != refutations_[0].move && m != refutations_[1].move && m != refutations_[2].move)
            return m;
        }
      cur_ = moves_;
      end_ = end_bad_;
      ++stage_;
      [[fallthrough]];

    case LosingCaptures:
      while (cur_ < end_) {
        Move m = (cur_++)->move;
        if (m != hash_move_) return m;
      }
      return NoMove;

    case GenerateEvasions:
      cur_ = moves_;
      end_ = generate_moves(pos_, Evasions, cur_);
      score_evasions();
      ++stage_;
      [[fallthrough]];

    case EvasionMoves:
      while (cur_ < end_) {
        Move m = pick_best().move;
        if (m != hash_move_) return m;
      }
      return NoMove;

    case ProbcutMoves:
      while (cur_ < end_) {
        Move m = pick_best().move;
        if (m != hash_move_ && pos_.see_at_least(m, threshold_)) return m;
      }
      return NoMove;

    case QsCaptures:
      while (cur_ < end_) {
        Move m = pick_best().move;
        // Below depth -4 only captures on the recapture square remain.
        if (m != hash_move_ && (depth_ >= -4 || move_to(m) == recapture_square_)) return m;
      }
      // Quiet checks are tried at depth 0 alone.
      if (depth_ != 0) return NoMove;
      ++stage_;
      [[fallthrough]];

    case GenerateQsChecks:
      cur_ = moves_;
      end_ = generate_moves(pos_, QuietChecks, cur_);
      ++stage_;
      [[fallthrough]];

    case QsChecks:
      while (cur_ < end_) {
        Move m = (cur_++)->move;
        if (m != hash_move_) return m;
      }
      return NoMove;
  }
  return NoMove;
}

}  // namespace marvolt
