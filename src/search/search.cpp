// The search node (principal-variation alpha-beta with its pruning,
// extensions and reductions), the quiescence search and the history updates.
#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "search/engine.h"
#include "search/movepick.h"
#include "search/parameters.h"

namespace marvolt {

using namespace params;

// Scores positions by recursive search and feeds what it learns into the order and depth of later
// moves. A node reads its table entry, tries to return early through tablebases or pruning, then
// loops over the moves, each of which may be skipped, extended or reduced before the recursion; at
// depth zero quiescence takes over. Frames connect the plies: a child reads its ancestors' moves,
// histories and evaluations and clears fields for the plies below. Results come back negated, and
// a node that finishes its loop updates the histories and normally stores its value in the table.
void ReductionTable::init(std::size_t thread_count) {
  // A count of 0 is taken as 1, whose logarithm is 0, so one thread gets the plain scale.
  double n = double(std::max<std::size_t>(thread_count, 1));
  table_[0] = 0;
  for (int i = 1; i < ReductionTableSize; ++i)
    table_[i] =
        int((ReductionScale + ReductionThreadScale * std::log(n)) * std::log(i + ReductionLogShare * std::log(i)));
}

// Multiplies a factor for the depth by one for the move number, both indices capped at the last
// entry, and divides by ReductionUnit with rounding. A node that is not improving loses one ply
// more once the product is large.
int ReductionTable::late_move_reduction(bool improving, Depth depth, int move_count) const {
  int r = table_[std::min(depth, ReductionTableSize - 1)] * table_[std::min(move_count, ReductionTableSize - 1)];
  return (r + ReductionRounding) / ReductionUnit + (!improving && r > ReductionNotImprovingThreshold);
}

namespace {

// Moves of a node remembered for the history updates.
constexpr int QuietsTriedCapacity = 64;
constexpr int CapturesTriedCapacity = 32;

// Excludes NoMove and NullMove (b1 to b1).
constexpr bool is_real_move(Move m) { return move_from(m) != move_to(m); }
// The way back: used to discourage undoing a quiet move and to ask whether the moved piece would
// be lost on its former square.
constexpr Move reversed(Move m) { return make_move(move_to(m), move_from(m)); }

// Writes the move, the child's line up to its NoMove and a new terminator, so the target needs
// room for two entries more than the child has moves. A null child gives a line of one move.
void update_pv(Move* pv, Move move, const Move* child) {
  *pv++ = move;
  while (child && *child != NoMove) *pv++ = *child++;
  *pv = NoMove;
}

// Empties a search mark on every return path of the node that took it.
struct MarkRelease {
  SearchMark* mark = nullptr;
  ~MarkRelease() {
    if (mark) mark->thread.store(nullptr, std::memory_order_relaxed);
  }
};

}  // namespace

// Updates the tables of the moves 1, 2, 4 and 6 plies back, the distances that the move loop reads
// as follow_ups[0], [1], [3] and [5]. Frames without a real move are skipped, so the table they
// point to is not changed.
void Searcher::update_follow_ups(SearchFrame* frame, Piece pc, Square to, int bonus) {
  for (int i : {1, 2, 4, 6}) {
    if (i == 4 && frame->in_check) break;
    if (is_real_move((frame - i)->current_move)) (frame - i)->follow_up->update(pc, to, bonus);
  }
}

// Records a successful quiet move wherever the ordering looks for one. It reads pieces from the
// board, so pos must stand before the move.
void Searcher::reward_quiet_move(const Position& pos, SearchFrame* frame, Move move, int bonus, Depth depth) {
  // Shifting only for a new move keeps the two killers different.
  if (frame->killers[0] != move) {
    frame->killers[1] = frame->killers[0];
    frame->killers[0] = move;
  }
  Color us = pos.side_to_move();
  Piece pc = pos.moved_piece(move);
  from_to_history.update(us, move, bonus);
  update_follow_ups(frame, pc, move_to(move), bonus);
  if (type_of(pc) != Pawn) from_to_history.update(us, reversed(move), -bonus);
  Move previous = (frame - 1)->current_move;
  if (is_real_move(previous)) {
    Square prev_to = move_to(previous);
    counter_moves.entry[pos.piece_on(prev_to)][prev_to] = move;
  }
  if (depth > EarlyPlyBestMoveDepth && frame->ply < EarlyPlyHistory::Plies)
    early_ply_history.update(frame->ply, move, history_bonus(depth - EarlyPlyBestMoveOffset));
}

// Rewards the best move and penalizes those tried before it: captures in either case, quiet moves
// only when the best move is quiet. The move must have been taken back, since pieces are read from
// the board.
void Searcher::update_histories_after_node(const Position& pos, SearchFrame* frame, Move best, Value best_value,
                                           Value beta, Square previous_to, const Move* quiets, int quiet_count,
                                           const Move* captures, int capture_count, Depth depth) {
  Color us = pos.side_to_move();
  int bonus1 = history_bonus(depth + 1);
  int bonus2 = best_value > beta + HistoryLargeWinMargin ? bonus1 : history_bonus(depth);

  if (!pos.is_capture_or_promotion(best)) {
    reward_quiet_move(pos, frame, best, bonus2, depth);
    for (int i = 0; i < quiet_count; ++i) {
      from_to_history.update(us, quiets[i], -bonus2);
      update_follow_ups(frame, pos.moved_piece(quiets[i]), move_to(quiets[i]), -bonus2);
    }
  } else {
    capture_stats.update(pos.moved_piece(best), move_to(best), type_of(pos.piece_on(move_to(best))), bonus1);
  }

  // The opponent's early move that walked into this refutation is punished.
  SearchFrame* prev = frame - 1;
  // Early means the first move, the second after a table hit, or the first killer: with table_hit
  // true, move_count must be 2.
  if ((prev->move_count == 1 + prev->table_hit || prev->current_move == prev->killers[0]) && !pos.captured_piece())
    update_follow_ups(prev, pos.piece_on(previous_to), previous_to, -bonus1);

  for (int i = 0; i < capture_count; ++i)
    capture_stats.update(pos.moved_piece(captures[i]), move_to(captures[i]),
                         type_of(pos.piece_on(move_to(captures[i]))), -bonus1);
}

// What the steps of one node share: its table entry, read once since other
// threads may rewrite the slot at any time, and what it learns on the way.
struct NodeInfo {
  HashKey key;
  TableEntry* slot;
  bool found;
  Depth table_depth;
  Bound table_bound;
  Value table_eval;
  Value table_value;  // from this node's point of view; NoValue when not found
  Move table_move;    // at the root, the line being searched
  Move excluded;      // the move a singular search leaves out, or NoMove
  bool root;          // a principal-variation search of the root (not one excluding a move there)
  bool improving = false;
  // For the move loop.
  bool table_move_captures = false;
  // False in principal-variation nodes; elsewhere the frame's flag as it was before the move loop.
  bool was_pv_node = false;
  bool other_thread_marked = false;
  bool skip_late_quiets = false;
  // Set when the table move proved singular and is not a capture or promotion; later moves are
  // then reduced less.
  bool singular_quiet_move = false;
};

// The move the loop is at, with what its steps ask of it.
struct MoveFacts {
  Move move;
  bool capture_or_promotion;
  Piece moved;
  Square to;
  bool gives_check;
};

namespace {

// Marks a node near the root as searched by this thread; true when another
// thread is searching the same position.
bool mark_node(SearchMarks& marks, const Searcher* self, int ply, HashKey key, MarkRelease& release) {
  if (ply >= SearchMarkMaxPly) return false;
  SearchMark& mark = marks[key];
  const Searcher* holder = mark.thread.load(std::memory_order_relaxed);
  // The mark is a hint that adds at most one ply of reduction, so relaxed order and a separate
  // load and store are used.
  if (!holder) {
    mark.thread.store(self, std::memory_order_relaxed);
    mark.key.store(key, std::memory_order_relaxed);
    release.mark = &mark;
    return false;
  }
  // A mark of this thread itself, or one for another position that shares the slot, does not
  // count.
  return holder != self && mark.key.load(std::memory_order_relaxed) == key;
}

}  // namespace

// Counts nodes down so that the clock is not read at each of them. Helpers return at once; the
// pool's stop flag ends them.
void Searcher::poll_limits() {
  if (thread_index != 0) return;
  MainThread* main = static_cast<MainThread*>(this);
  if (--main->check_counter <= 0) {
    // A node limit shortens the interval: were LimitCheckInterval 1024, a limit of 5120 would be
    // checked every 5 nodes, and one below 1024 at each node, because the counter then starts at
    // 0.
    main->check_counter =
        engine_->limits.node_limit
            ? int(std::min<std::int64_t>(LimitCheckInterval, engine_->limits.node_limit / LimitCheckInterval))
            : LimitCheckInterval;
    main->check_limits();
  }
}

// Copies the entry into a NodeInfo and notes the hit in the frame. The caller of a singular search
// must have set excluded_move by now: it selects a separate key, so that a result without that
// move is kept apart from the full one.
NodeInfo Searcher::read_table_entry(const Position& pos, SearchFrame* frame, bool pv_node, bool root) {
  NodeInfo node;
  node.excluded = frame->excluded_move;
  node.root = root;
  node.key = node.excluded ? excluded_key(pos.key(), node.excluded) : pos.key();
  node.slot = engine_->table.lookup(node.key, node.found);
  frame->table_hit = node.found;
  node.table_depth = node.slot->depth();
  node.table_bound = node.slot->bound();
  node.table_eval = node.slot->eval();
  const bool table_pv = node.slot->is_pv();
  node.table_value = node.found ? from_table_value(node.slot->value(), frame->ply, pos.halfmove_clock()) : NoValue;
  node.table_move = root ? root_lines[line_index].pv[0] : node.found ? node.slot->move() : NoMove;
  // A search with an excluded move shares the frame of the node that started it and must not reset
  // its flag here.
  if (!node.excluded) frame->pv_flag = pv_node || (node.found && table_pv);
  return node;
}

// The table move's histories when its stored value cuts the node.
void Searcher::update_histories_at_table_cut(const Position& pos, SearchFrame* frame, Move table_move, bool beats_beta,
                                             Depth depth) {
  const Square previous_to = move_to((frame - 1)->current_move);
  // When the value beats beta, a quiet table move is rewarded as if just searched, and the
  // opponent's move is penalized if it was one of the first two and no capture. Otherwise a quiet
  // table move is penalized.
  if (table_move && beats_beta) {
    if (!pos.is_capture_or_promotion(table_move))
      reward_quiet_move(pos, frame, table_move, history_bonus(depth), depth);
    if ((frame - 1)->move_count <= 2 && !pos.captured_piece())
      update_follow_ups(frame - 1, pos.piece_on(previous_to), previous_to, -history_bonus(depth + 1));
  }
  if (table_move && !beats_beta && !pos.is_capture_or_promotion(table_move)) {
    int penalty = -history_bonus(depth);
    from_to_history.update(pos.side_to_move(), table_move, penalty);
    update_follow_ups(frame, pos.moved_piece(table_move), move_to(table_move), penalty);
  }
}

// A WDL probe ends the node when its bound suffices; otherwise, at
// principal-variation nodes, it bounds the result.
Value Searcher::probe_tablebases(Position& pos, SearchFrame* frame, const NodeInfo& node, bool pv_node, Value& alpha,
                                 Value beta, Depth depth, Value& best_value, Value& max_value) {
  const int ply = frame->ply;
  int pieces = popcount(pos.pieces());
  // With a limit of 6, positions of 5 or fewer pieces are probed at any depth and those of 6 from
  // probe_depth on. A running halfmove clock or castling rights rule a probe out.
  if (!(pieces <= engine_->tb_settings.probe_limit &&
        (pieces < engine_->tb_settings.probe_limit || depth >= engine_->tb_settings.probe_depth) &&
        pos.halfmove_clock() == 0 && !pos.can_castle(AnyCastling) && engine_->services().query_wdl))
    return NoValue;
  bool ok = false;
  int wdl = engine_->services().query_wdl(pos, ok);
  if (thread_index == 0) static_cast<MainThread*>(this)->check_counter = 0;
  if (!ok) return NoValue;
  tb_hit_count.fetch_add(1, std::memory_order_relaxed);
  // Under the fifty-move rule results of 1 and -1 count as draws and score 2 and -2; without it
  // draw_score is 0 and they become a win and a loss.
  int draw_score = engine_->tb_settings.use_50_move_rule ? 1 : 0;
  Value value;
  Bound bound;
  // Wins and losses stay just short of mate scores and weaken with the distance from the root: a
  // win at ply 6 scores MateThreshold - 7.
  if (wdl < -draw_score) value = ply - (MateThreshold - 1), bound = BoundUpper;
  else if (wdl > draw_score) value = (MateThreshold - 1) - ply, bound = BoundLower;
  else value = 2 * wdl * draw_score, bound = BoundExact;
  if (bound == BoundExact || (bound == BoundLower ? value >= beta : value <= alpha)) {
    node.slot->store(node.key, to_table_value(value, ply), frame->pv_flag, bound,
                     std::min(PlyLimit - 1, depth + TablebaseStoreDepthBonus), NoMove, NoValue,
                     engine_->table.generation());
    return value;
  }
  if (pv_node) {
    // A win that does not cut becomes the floor of the result; a loss becomes the ceiling, which
    // search_node applies after its loop.
    if (bound == BoundLower) best_value = value, alpha = std::max(alpha, value);
    else max_value = value;
  }
  return NoValue;
}

// Sets the frame's static evaluation (stored in the table when the entry is
// new) and returns the value the pruning steps use: the table's value where
// its bound allows.
Value Searcher::static_evaluation(Position& pos, SearchFrame* frame, const NodeInfo& node) {
  Value eval;
  if (node.found) {
    frame->static_eval = eval = node.table_eval;
    if (eval == NoValue) frame->static_eval = eval = evaluate(pos);
    if (eval == DrawValue) eval = draw_value();
    // A stored value above the evaluation needs a lower bound to replace it, one below an upper
    // bound: with eval 30 and a stored 80, the entry must say "at least 80".
    if (node.table_value != NoValue && (node.table_bound & (node.table_value > eval ? BoundLower : BoundUpper)))
      eval = node.table_value;
  } else {
    // After a null move the pieces are unchanged, so the parent's evaluation is negated and
    // adjusted instead of computed again.
    frame->static_eval = eval =
        (frame - 1)->current_move == NullMove ? -(frame - 1)->static_eval + NullMoveTempo : evaluate(pos);
    // NoValue and BoundNone keep this entry from cutting a node; it saves the evaluation alone.
    node.slot->store(node.key, NoValue, frame->pv_flag, BoundNone, StandPatDepth, NoMove, eval,
                     engine_->table.generation());
  }
  return eval;
}

// Null move: passing still beats beta in a reduced search.
Value Searcher::null_move_pruning(Position& pos, SearchFrame* frame, PositionState& st, Value beta, Depth depth,
                                  Value eval, bool improving, bool expected_cut) {
  const int ply = frame->ply;
  const Color us = pos.side_to_move();
  // Two null moves in a row would only pass the turn back. The side also needs a piece besides
  // pawns, because in pawn endings having to move is often a disadvantage and passing would look
  // too good.
  if (!((frame - 1)->current_move != NullMove && (frame - 1)->history_score <= NullMoveMaxParentHistory &&
        eval >= beta && eval >= frame->static_eval &&
        frame->static_eval >= beta - NullMoveDepthMargin * depth - NullMoveImprovingMargin * improving +
                                  NullMovePvMargin * frame->pv_flag + NullMoveMargin &&
        !frame->excluded_move && pos.non_pawn_material(us) && (ply >= null_verify_ply || us != null_verify_side)))
    return NoValue;
  Depth r = (NullMoveDepthFactor * depth + NullMoveBase) / NullMoveUnit +
            std::min((eval - beta) / NullMoveEvalDivisor, NullMoveEvalMax);
  frame->current_move = NullMove;
  frame->follow_up = &follow_up_history.table[0][0][NoPiece][0];
  pos.play_null_move(st);
  engine_->table.prefetch(pos.key());
  // With beta 100 the child searches -100 to -99, which asks only whether passing still reaches
  // 100.
  Value null_value = -search_node<NonPV>(pos, frame + 1, -beta, -beta + 1, depth - r, !expected_cut);
  pos.take_back_null();
  if (null_value < beta) return NoValue;

  // Unproven mates are not returned.
  if (null_value >= TablebaseWinThreshold) null_value = beta;
  // During a verification null_verify_ply is set, and no second one is started inside it.
  if (null_verify_ply || (std::abs(beta) < KnownWinValue && depth < NullMoveVerifyDepth)) return null_value;

  // Verification without null moves for this side down to the computed ply.
  null_verify_ply = ply + NullMoveVerifyShare * (depth - r) / NullMoveVerifyParts;
  null_verify_side = us;
  Value v = search_node<NonPV>(pos, frame, beta - 1, beta, depth - r, false);
  null_verify_ply = 0;
  return v >= beta ? null_value : NoValue;
}

// ProbCut: a capture whose shallow search beats beta by a margin.
Value Searcher::probcut(Position& pos, SearchFrame* frame, PositionState& st, const NodeInfo& node, Value beta,
                        Depth depth, bool improving, bool expected_cut) {
  const Value probcut_beta = beta + ProbCutMargin - ProbCutImprovingMargin * improving;
  // Such an entry is deep enough to stand for the search below: a value under the bar cancels
  // ProbCut, and one at or above it returns the bar when the table move is a capture or promotion.
  const bool table_decides = node.found && node.table_depth >= depth - ProbCutTableDepth && node.table_value != NoValue;
  if (!(depth >= ProbCutMinDepth && std::abs(beta) < TablebaseWinThreshold &&
        !(table_decides && node.table_value < probcut_beta)))
    return NoValue;
  if (table_decides && node.table_value >= probcut_beta && node.table_move &&
      pos.is_capture_or_promotion(node.table_move))
    return probcut_beta;

  MoveOrderer orderer(pos, node.table_move, probcut_beta - frame->static_eval, &capture_stats);
  bool saved_pv_flag = frame->pv_flag;
  frame->pv_flag = false;
  int tried = 0;
  Move move;
  while ((move = orderer.next_move(false)) != NoMove && tried < ProbCutMoves + ProbCutMoves * expected_cut) {
    if (move == node.excluded || !pos.is_legal(move)) continue;
    ++tried;
    frame->current_move = move;
    frame->follow_up = &follow_up_history.table[frame->in_check][1][pos.moved_piece(move)][move_to(move)];
    pos.play_move(move, st);
    // The cheap quiescence search filters first; the deeper one runs only for captures that pass
    // it.
    Value value = -quiescence<NonPV>(pos, frame + 1, -probcut_beta, -probcut_beta + 1, 0);
    if (value >= probcut_beta)
      value = -search_node<NonPV>(pos, frame + 1, -probcut_beta, -probcut_beta + 1, depth - ProbCutReduction,
                                  !expected_cut);
    pos.take_back(move);
    if (value >= probcut_beta) {
      if (!table_decides)
        node.slot->store(node.key, to_table_value(value, frame->ply), saved_pv_flag, BoundLower,
                         depth - ProbCutTableDepth, move, frame->static_eval, engine_->table.generation());
      return value;
    }
  }
  frame->pv_flag = saved_pv_flag;
  return NoValue;
}

// Shallow-depth pruning of one move: true to skip it. Also decides whether
// the remaining quiet moves are skipped.
bool Searcher::prune_move(const Position& pos, SearchFrame* frame, const MoveFacts& m, NodeInfo& node, Value alpha,
                          Depth depth, int move_count, const FollowUpSet& follow_ups) {
  // The limit on moves grows with the square of the depth and is halved when the node is not
  // improving: were LateMoveBase 3, depth 4 would give 19 or 9.
  node.skip_late_quiets = move_count >= (LateMoveBase + depth * depth) / (2 - node.improving);
  // The depth the move would have left after its reduction. The quiet tests below use it in place
  // of the node's depth, so late moves are pruned sooner.
  int lmr_depth = std::max(depth - 1 - engine_->reductions.late_move_reduction(node.improving, depth, move_count), 0);
  if (!m.capture_or_promotion && !m.gives_check) {
    int fu0 = follow_ups[0]->get(m.moved, m.to), fu1 = follow_ups[1]->get(m.moved, m.to);
    int fu3 = follow_ups[3]->get(m.moved, m.to), fu5 = follow_ups[5]->get(m.moved, m.to);
    if (lmr_depth < FollowUpPruneDepth + ((frame - 1)->history_score > 0 || (frame - 1)->move_count == 1) && fu0 < 0 &&
        fu1 < 0)
      return true;
    if (lmr_depth < QuietFutilityMaxDepth && !frame->in_check &&
        frame->static_eval + QuietFutilityMargin + QuietFutilityDepthMargin * lmr_depth <= alpha &&
        fu0 + fu1 + fu3 + fu5 / 2 < QuietFutilityMaxHistory)
      return true;
    // The loss tolerated grows with the square of lmr_depth; at 0 the move may lose nothing.
    return !pos.see_at_least(m.move, -(QuietSeeBase - std::min(lmr_depth, QuietSeeMaxDepth)) * lmr_depth * lmr_depth);
  }
  if (!m.gives_check && lmr_depth == 0 && capture_stats.entry[m.moved][m.to][type_of(pos.piece_on(m.to))] < 0)
    return true;
  return !pos.see_at_least(m.move, -CaptureSeeMargin * depth);
}

// Singular extension of the table move: one ply when every other move
// fails well below its value; a cut when several moves beat beta.
Value Searcher::singular_extension(Position& pos, SearchFrame* frame, const NodeInfo& node, Move move, Value beta,
                                   Depth depth, bool expected_cut, Depth& extension) {
  // The bar lies below the table value by a margin that grows with the depth.
  const Value singular_beta = node.table_value - ((node.was_pv_node + SingularMarginBase) * depth) / 2;
  const Depth singular_depth = (depth - 1 + SingularPvDepthBonus * node.was_pv_node) / 2;
  // read_table_entry takes the excluded move from the frame. The nested search runs on this node's
  // own frame, so the field is cleared as soon as it returns.
  frame->excluded_move = move;
  Value v = search_node<NonPV>(pos, frame, singular_beta - 1, singular_beta, singular_depth, expected_cut);
  frame->excluded_move = NoMove;
  if (v < singular_beta) {
    extension = 1;
  } else if (singular_beta >= beta) {
    // Without the table move some other move still reaches the bar, and the bar itself is at least
    // beta: more than one move cuts here.
    return singular_beta;
  } else if (node.table_value >= beta) {
    // The table value promises a cut but the bar was lower, so a search at beta itself asks
    // whether a second move cuts too.
    frame->excluded_move = move;
    v = search_node<NonPV>(pos, frame, beta - 1, beta, (depth + SingularCutDepthBonus) / 2, expected_cut);
    frame->excluded_move = NoMove;
    if (v >= beta) return beta;
  }
  return NoValue;
}

// The late-move reduction of a move just made (pos is after it), in plies.
int Searcher::reduction(const Position& pos, SearchFrame* frame, const MoveFacts& m, const NodeInfo& node, Value alpha,
                        Depth depth, int move_count, bool expected_cut, const FollowUpSet& follow_ups) {
  const Color us = opposite(pos.side_to_move());
  const Value captured_value = PieceValue[EgPhase][pos.captured_piece()];
  int r = engine_->reductions.late_move_reduction(node.improving, depth, move_count);
  if (hash_hit_average > HashHitHighRate * HashHitWindow) r--;
  if (node.other_thread_marked) r++;
  if (frame->pv_flag) r -= 2;
  if (node.skip_late_quiets && !node.was_pv_node) r++;
  if ((frame - 1)->move_count > ReductionOpponentMoveCount) r--;
  if (node.singular_quiet_move) r--;
  if (m.capture_or_promotion) {
    if (depth < ReductionCaptureDepth && move_count > ReductionCaptureMoves) r++;
    if (!m.gives_check && frame->static_eval + captured_value + ReductionCaptureFutility * depth <= alpha) r++;
    return r;
  }
  if (node.table_move_captures) r++;
  // After 3 fail highs in a row move 20 adds 9 * 20 = 180, shifted right by
  // ReductionFailHighShift.
  if (node.root) r += (aspiration_fail_highs * aspiration_fail_highs * move_count) >> ReductionFailHighShift;
  if (expected_cut) r += ReductionCutNode;
  else if (move_kind(m.move) == NormalMove && !pos.see_at_least(reversed(m.move), 0))
    r -= 1 + frame->pv_flag + (type_of(m.moved) != Pawn);
  // Kept in the frame because the child compares it with its own score and uses it in pruning.
  frame->history_score = from_to_history.get(us, m.move) + follow_ups[0]->get(m.moved, m.to) +
                         follow_ups[1]->get(m.moved, m.to) + follow_ups[3]->get(m.moved, m.to) - ReductionHistoryOffset;
  if (frame->history_score >= ReductionHistoryRiseThreshold && (frame - 1)->history_score < ReductionHistoryRiseParent)
    r--;
  else if ((frame - 1)->history_score >= ReductionHistoryFallParent &&
           frame->history_score < ReductionHistoryFallThreshold)
    r++;
  r -= frame->history_score / ReductionHistoryDivisor;
  return r;
}

// A root move's line after its search: its score and continuation when it
// is the first or raised alpha.
void Searcher::update_root_line(Move move, Value value, Value alpha, int move_count, const Move* child_pv) {
  RootLine& line = *std::find(root_lines.begin(), root_lines.end(), move);
  if (move_count == 1 || value > alpha) {
    line.score = value;
    line.selective_depth = selective_depth;
    // Keeps the root move and drops the old continuation. These are the cases in which the full
    // window was searched, so child_pv holds a fresh line ended by NoMove.
    line.pv.resize(1);
    for (const Move* m = child_pv; *m != NoMove; ++m) line.pv.push_back(*m);
    if (move_count > 1) best_move_switches.fetch_add(1, std::memory_order_relaxed);
  } else {
    // Keeps stable sorting from putting it ahead of the searched lines.
    line.score = -InfiniteValue;
  }
}

// Returns the value from the side to move's point of view; it may lie outside alpha and beta. The
// frame's ply must be set, and for PV nodes frame->pv must point to a buffer. NonPV nodes get a
// window of width one. Every nested search must leave pos as it found it, because the loop goes on
// using it.
template <NodeKind Kind>
Value Searcher::search_node(Position& pos, SearchFrame* frame, Value alpha, Value beta, Depth depth,
                            bool expected_cut) {
  constexpr bool PvNode = Kind == PV;
  const bool root = PvNode && frame->ply == 0;
  const int ply = frame->ply;

  // Upcoming repetition: a draw is within reach, so alpha is at least a draw.
  if (pos.halfmove_clock() >= 3 && alpha < DrawValue && !root && pos.upcoming_repetition(ply)) {
    alpha = draw_value();
    if (alpha >= beta) return alpha;
  }

  if (depth <= 0) return quiescence<Kind>(pos, frame, alpha, beta, 0);

  Move child_pv[PvNode ? PlyLimit + 1 : 1];
  PositionState st;
  Color us = pos.side_to_move();
  bool in_check = pos.checkers();
  frame->in_check = in_check;
  frame->move_count = 0;
  Value best_value = -InfiniteValue, max_value = InfiniteValue;
  bool reached_by_capture = pos.captured_piece() != NoPiece;

  poll_limits();
  if (PvNode && selective_depth < ply + 1) selective_depth = ply + 1;

  if (!root) {
    // The ply test keeps the frames and line buffers within their arrays. There is no static
    // evaluation in check, so such a position counts as a draw there.
    if (engine_->pool.stop.load(std::memory_order_relaxed) || pos.drawn_at_ply(ply) || ply >= PlyLimit)
      return ply >= PlyLimit && !in_check ? evaluate(pos) : draw_value();
    // Mate-distance pruning: no line from here beats a mate already found nearer the root.
    alpha = std::max(mated_in(ply), alpha);
    beta = std::min(mate_in(ply + 1), beta);
    if (alpha >= beta) return alpha;
  }

  (frame + 1)->ply = ply + 1;
  (frame + 1)->pv_flag = false;
  (frame + 1)->excluded_move = NoMove;
  (frame + 2)->killers[0] = (frame + 2)->killers[1] = NoMove;
  (frame + 2)->history_score = 0;
  Square previous_to = move_to((frame - 1)->current_move);

  NodeInfo node = read_table_entry(pos, frame, PvNode, root);
  const Move excluded = node.excluded;

  if (frame->pv_flag && depth > EarlyPlyPvDepth && ply >= 1 && ply <= EarlyPlyMaxPly && !reached_by_capture &&
      is_real_move((frame - 1)->current_move))
    early_ply_history.update(ply - 1, (frame - 1)->current_move, history_bonus(depth - EarlyPlyPvOffset));

  // A running average scaled by the window: each node keeps (HashHitWindow - 1) / HashHitWindow of
  // it and a hit adds HashHitWeight. The reductions compare it with rates times the window.
  hash_hit_average = hash_hit_average * (HashHitWindow - 1) / HashHitWindow + (node.found ? HashHitWeight : 0);

  // Table cut-off; near the fifty-move limit stored results are not trusted to cut.
  if (!PvNode && node.found && node.table_depth >= depth && node.table_value != NoValue &&
      (node.table_bound & (node.table_value >= beta ? BoundLower : BoundUpper))) {
    // Histories are updated even when the halfmove clock then prevents the return.
    update_histories_at_table_cut(pos, frame, node.table_move, node.table_value >= beta, depth);
    if (pos.halfmove_clock() < TableCutMaxClock) return node.table_value;
  }

  if (!root && engine_->tb_settings.probe_limit) {
    Value v = probe_tablebases(pos, frame, node, PvNode, alpha, beta, depth, best_value, max_value);
    if (v != NoValue) return v;
  }

  // Static evaluation and the pruning steps that need it.
  if (in_check) {
    // Tells the nodes two and four plies below that there is nothing to compare with.
    frame->static_eval = NoValue;
  } else {
    const Value eval = static_evaluation(pos, frame, node);

    // Razoring.
    if (!root && depth == 1 && eval <= alpha - RazorMargin) return quiescence<Kind>(pos, frame, alpha, beta, 0);

    // If this side was in check two plies ago, the evaluation of four plies ago is used; if that
    // is missing too, the node counts as improving.
    node.improving = (frame - 2)->static_eval == NoValue
                         ? frame->static_eval > (frame - 4)->static_eval || (frame - 4)->static_eval == NoValue
                         : frame->static_eval > (frame - 2)->static_eval;

    if (PvNode && depth >= NoTableMoveDepth && !node.table_move) depth -= NoTableMoveReduction;

    if (!PvNode) {
      // Futility: far above beta at shallow depth.
      if (depth < FutilityMaxDepth && eval - FutilityMargin * (depth - node.improving) >= beta && eval < KnownWinValue)
        return eval;
      Value v = null_move_pruning(pos, frame, st, beta, depth, eval, node.improving, expected_cut);
      if (v != NoValue) return v;
      v = probcut(pos, frame, st, node, beta, depth, node.improving, expected_cut);
      if (v != NoValue) return v;
    }
  }

  // The move loop.
  const FollowUpSet follow_ups = {
      (frame - 1)->follow_up, (frame - 2)->follow_up, nullptr, (frame - 4)->follow_up, nullptr, (frame - 6)->follow_up};
  Move counter_move = counter_moves.entry[pos.piece_on(previous_to)][previous_to];
  MoveOrderer orderer(pos, node.table_move, depth, &from_to_history, &early_ply_history, &capture_stats, follow_ups,
                      counter_move, frame->killers, ply);

  MarkRelease release;
  node.other_thread_marked = mark_node(engine_->marks, this, ply, node.key, release);
  node.table_move_captures = node.table_move && pos.is_capture_or_promotion(node.table_move);
  node.was_pv_node = PvNode ? false : frame->pv_flag;
  const Depth max_next_depth = root ? depth : depth + 1;

  Move quiets_tried[QuietsTriedCapacity], captures_tried[CapturesTriedCapacity];
  int quiet_count = 0, capture_count = 0;
  int move_count = 0;
  Move best_move = NoMove, move;
  Value value = -InfiniteValue;

  while ((move = orderer.next_move(node.skip_late_quiets)) != NoMove) {
    if (move == excluded) continue;
    if (root) {
      // Only the lines of the current MultiPV group ("searchmoves" included).
      if (std::find(root_lines.begin() + line_index, root_lines.begin() + line_group_end, move) ==
          root_lines.begin() + line_group_end)
        continue;
    } else if (!pos.is_legal(move)) {
      continue;
    }
    frame->move_count = ++move_count;

    if (root && thread_index == 0 && engine_->elapsed() > InfoDelayMs)
      engine_->print("info depth " + std::to_string(depth) + " currmove " + move_text(move, pos.chess960()) +
                     " currmovenumber " + std::to_string(move_count + line_index));
    if (PvNode) (frame + 1)->pv = nullptr;

    const MoveFacts m{move, pos.is_capture_or_promotion(move), pos.moved_piece(move), move_to(move),
                      pos.move_gives_check(move)};

    // Nothing is pruned until some move has given a value better than a proven loss; a node could
    // otherwise report a loss that a skipped move avoids. Nor is anything pruned when the side has
    // only king and pawns.
    if (!root && pos.non_pawn_material(us) && best_value > -TablebaseWinThreshold &&
        prune_move(pos, frame, m, node, alpha, depth, move_count, follow_ups))
      continue;

    // Extensions.
    Depth extension = 0;
    // Singular search needs a lower bound of nearly this depth. It is not started inside another
    // one, because there the table move may already be the one left out.
    if (move == node.table_move && depth >= SingularMinDepth && !excluded &&
        std::abs(node.table_value) < KnownWinValue && (node.table_bound & BoundLower) &&
        node.table_depth >= depth - SingularTableDepth) {
      Value v = singular_extension(pos, frame, node, move, beta, depth, expected_cut, extension);
      if (v != NoValue) return v;
      if (extension) node.singular_quiet_move = !node.table_move_captures;
    } else if (m.gives_check &&
               ((pos.king_blockers(opposite(us)) & square_bb(move_from(move))) || pos.see_at_least(move, 0))) {
      extension = 1;
    } else if (PieceValue[EgPhase][pos.captured_piece()] > PawnValueEg &&
               pos.non_pawn_material() <= CaptureExtensionMaxMaterial) {
      // pos still stands before this move, so captured_piece() is what the opponent just took.
      extension = 1;
    }
    // Irreversible hash moves close to the fifty-move limit.
    if (move == node.table_move && pos.halfmove_clock() > LateClockExtensionClock &&
        (type_of(m.moved) == Pawn || m.capture_or_promotion))
      extension = LateClockExtension;
    const Depth new_depth = depth - 1 + extension;

    engine_->table.prefetch(pos.predicted_key(move));
    frame->current_move = move;
    frame->follow_up = &follow_up_history.table[in_check][m.capture_or_promotion][m.moved][m.to];
    pos.play_move(move, st, m.gives_check);
    // After play_move the same call gives the piece taken by this move, unlike in the extension
    // step.
    const Value captured_value = PieceValue[EgPhase][pos.captured_piece()];

    if (depth >= ReductionMinDepth && move_count > 1 + ReductionRootMoves * root &&
        (!m.capture_or_promotion || node.skip_late_quiets || frame->static_eval + captured_value <= alpha ||
         expected_cut || hash_hit_average < HashHitLowRate * HashHitWindow)) {
      // Late-move reduction with a null window.
      int r = reduction(pos, frame, m, node, alpha, depth, move_count, expected_cut, follow_ups);
      Depth d = std::clamp(new_depth - r, 1, new_depth);
      value = -search_node<NonPV>(pos, frame + 1, -(alpha + 1), -alpha, d, true);
      // A reduced search that beats alpha is repeated at full depth, unless it already had it; the
      // outcome trains the follow-up histories.
      if (value > alpha && d != new_depth) {
        value = -search_node<NonPV>(pos, frame + 1, -(alpha + 1), -alpha, new_depth, !expected_cut);
        if (!m.capture_or_promotion) {
          int bonus = value > alpha ? history_bonus(new_depth) : -history_bonus(new_depth);
          if (move == frame->killers[0]) bonus += bonus / KillerBonusShare;
          update_follow_ups(frame, m.moved, m.to, bonus);
        }
      }
    } else if (!PvNode || move_count > 1) {
      value = -search_node<NonPV>(pos, frame + 1, -(alpha + 1), -alpha, new_depth, !expected_cut);
    }

    // The first move gets the full window, later ones only after beating alpha. Away from the root
    // a value of at least beta already cuts, so no second search is needed.
    if (PvNode && (move_count == 1 || (value > alpha && (root || value < beta)))) {
      child_pv[0] = NoMove;
      (frame + 1)->pv = child_pv;
      value = -search_node<PV>(pos, frame + 1, -beta, -alpha, std::min(max_next_depth, new_depth), false);
    }

    pos.take_back(move);

    // A stopped search returns a value nobody uses.
    if (engine_->pool.stop.load(std::memory_order_relaxed)) return 0;

    if (root) update_root_line(move, value, alpha, move_count, child_pv);

    if (value > best_value) {
      best_value = value;
      if (value > alpha) {
        best_move = move;
        // Only a move searched with the full window has a continuation of
        // its own; the buffer may still hold an earlier sibling's line.
        if (PvNode && !root) update_pv(frame->pv, move, (frame + 1)->pv);
        // In a null window a value above alpha is at least beta, so only PV nodes can go on with a
        // raised alpha.
        if (PvNode && value < beta) {
          alpha = value;
        } else {
          frame->history_score = 0;
          break;
        }
      }
    }

    if (move != best_move) {
      if (m.capture_or_promotion && capture_count < CapturesTriedCapacity) captures_tried[capture_count++] = move;
      else if (!m.capture_or_promotion && quiet_count < QuietsTriedCapacity) quiets_tried[quiet_count++] = move;
    }
  }

  // With a move excluded, alpha reports a fail low, which singular_extension reads as proof that
  // the move is the only good one. Otherwise no legal move means mate or stalemate.
  if (!move_count) best_value = excluded ? alpha : in_check ? mated_in(ply) : DrawValue;
  else if (best_move)
    update_histories_after_node(pos, frame, best_move, best_value, beta, previous_to, quiets_tried, quiet_count,
                                captures_tried, capture_count, depth);
  else if ((depth >= FailLowRewardDepth || PvNode) && !reached_by_capture)
    // The opponent's last move made every move here fail low.
    update_follow_ups(frame - 1, pos.piece_on(previous_to), previous_to, history_bonus(depth));

  if (PvNode) best_value = std::min(best_value, max_value);

  // A node that fails low takes over its parent's flag when deep enough; otherwise, at such depth,
  // the flag survives only if the last child had it as well.
  if (best_value <= alpha) frame->pv_flag = frame->pv_flag || ((frame - 1)->pv_flag && depth > PvMarkDepth);
  else if (depth > PvMarkDepth) frame->pv_flag = frame->pv_flag && (frame + 1)->pv_flag;

  // A search without the excluded move, or for a later MultiPV line without the better root moves,
  // does not describe the whole position.
  if (!excluded && !(root && line_index != 0))
    node.slot->store(node.key, to_table_value(best_value, ply), frame->pv_flag,
                     best_value >= beta    ? BoundLower
                     : PvNode && best_move ? BoundExact
                                           : BoundUpper,
                     depth, best_move, frame->static_eval, engine_->table.generation());
  return best_value;
}

// The side to move may decline all captures and take its evaluation, except in check, where it
// must find an evasion. The depth starts at 0 and falls below it, and PlyLimit ends the longest
// lines. PV nodes need frame->pv set.
template <NodeKind Kind>
Value Searcher::quiescence(Position& pos, SearchFrame* frame, Value alpha, Value beta, Depth depth) {
  constexpr bool PvNode = Kind == PV;
  const int ply = frame->ply;
  Move child_pv[PvNode ? PlyLimit + 1 : 1];
  PositionState st;
  Value old_alpha = alpha;
  if (PvNode) {
    (frame + 1)->pv = child_pv;
    frame->pv[0] = NoMove;
  }
  (frame + 1)->ply = ply + 1;
  Move best_move = NoMove;
  const bool in_check = pos.checkers();
  frame->in_check = in_check;
  int move_count = 0;

  if (pos.drawn_at_ply(ply) || ply >= PlyLimit) return ply >= PlyLimit && !in_check ? evaluate(pos) : DrawValue;

  const Depth table_depth = in_check || depth >= 0 ? 0 : QuiescenceDepth;
  HashKey key = pos.key();
  bool found;
  TableEntry* slot = engine_->table.lookup(key, found);
  frame->table_hit = found;
  const Bound slot_bound = slot->bound();
  const Value slot_eval = slot->eval();
  Value table_value = found ? from_table_value(slot->value(), ply, pos.halfmove_clock()) : NoValue;
  Move table_move = found ? slot->move() : NoMove;
  bool table_pv_hit = found && slot->is_pv();

  if (!PvNode && found && slot->depth() >= table_depth && table_value != NoValue &&
      (slot_bound & (table_value >= beta ? BoundLower : BoundUpper)))
    return table_value;

  Value best_value, futility_base;
  if (in_check) {
    frame->static_eval = NoValue;
    best_value = futility_base = -InfiniteValue;
  } else {
    if (found) {
      frame->static_eval = best_value = slot_eval == NoValue ? evaluate(pos) : slot_eval;
      if (table_value != NoValue && (slot_bound & (table_value > best_value ? BoundLower : BoundUpper)))
        best_value = table_value;
    } else {
      frame->static_eval = best_value =
          (frame - 1)->current_move == NullMove ? -(frame - 1)->static_eval + NullMoveTempo : evaluate(pos);
    }
    // Stand pat.
    if (best_value >= beta) {
      if (!found)
        slot->store(key, to_table_value(best_value, ply), false, BoundLower, StandPatDepth, NoMove, frame->static_eval,
                    engine_->table.generation());
      return best_value;
    }
    if (PvNode && best_value > alpha) alpha = best_value;
    futility_base = best_value + QuiescenceFutilityMargin;
  }

  const FollowUpSet follow_ups = {
      (frame - 1)->follow_up, (frame - 2)->follow_up, nullptr, (frame - 4)->follow_up, nullptr, (frame - 6)->follow_up};
  MoveOrderer orderer(pos, table_move, depth, &from_to_history, &capture_stats, follow_ups,
                      move_to((frame - 1)->current_move));
  const Color us = pos.side_to_move();
  Move move;
  while ((move = orderer.next_move(false)) != NoMove) {
    const bool gives_check = pos.move_gives_check(move);
    const bool capture_or_promotion = pos.is_capture_or_promotion(move);
    const Piece moved = pos.moved_piece(move);
    const Square to = move_to(move);
    ++move_count;

    // Futility: captures that cannot lift the score to alpha.
    if (!in_check && !gives_check && futility_base > -KnownWinValue &&
        !(type_of(moved) == Pawn && relative_rank_of(us, to) >= QuiescenceAdvancedPawnRank)) {
      if (move_count > QuiescenceFutilityMoves) continue;
      // With a base of 50 and a victim worth 200 the move reaches 250 at most; if alpha is 300 it
      // is skipped and best_value becomes at least 250, so the returned value still covers it.
      Value futility_value = futility_base + PieceValue[EgPhase][pos.piece_on(to)];
      if (futility_value <= alpha) {
        best_value = std::max(best_value, futility_value);
        continue;
      }
      // The base does not reach alpha by itself, so the exchange must win something.
      if (futility_base <= alpha && !pos.see_at_least(move, 1)) {
        best_value = std::max(best_value, futility_base);
        continue;
      }
    }

    // Losing exchanges, except discovered checks.
    if (!in_check && !(gives_check && (pos.king_blockers(opposite(us)) & square_bb(move_from(move)))) &&
        !pos.see_at_least(move, 0))
      continue;

    engine_->table.prefetch(pos.predicted_key(move));
    if (!pos.is_legal(move)) {
      --move_count;
      continue;
    }
    frame->current_move = move;
    frame->follow_up = &follow_up_history.table[in_check][capture_or_promotion][moved][to];

    // In check, a best_value above a proven loss ensures that at least one evasion was searched
    // before quiet ones are dropped.
    if (!capture_or_promotion && best_value > -TablebaseWinThreshold && follow_ups[0]->get(moved, to) < 0 &&
        follow_ups[1]->get(moved, to) < 0)
      continue;

    pos.play_move(move, st, gives_check);
    Value value = -quiescence<Kind>(pos, frame + 1, -beta, -alpha, depth - 1);
    pos.take_back(move);

    if (value > best_value) {
      best_value = value;
      if (value > alpha) {
        best_move = move;
        if (PvNode) update_pv(frame->pv, move, (frame + 1)->pv);
        if (PvNode && value < beta) alpha = value;
        else break;
      }
    }
  }

  // Every evasion was tried and none was legal.
  if (in_check && best_value == -InfiniteValue) return mated_in(ply);

  // In a PV node with alpha first 10 and beta 50, a result of 30 is exact, 60 a lower and 5 an
  // upper bound.
  slot->store(key, to_table_value(best_value, ply), table_pv_hit,
              best_value >= beta                 ? BoundLower
              : PvNode && best_value > old_alpha ? BoundExact
                                                 : BoundUpper,
              table_depth, best_move, frame->static_eval, engine_->table.generation());
  return best_value;
}

// The deepening loop calls the template from another source file, so its instances must be created
// here.
template Value Searcher::search_node<PV>(Position&, SearchFrame*, Value, Value, Depth, bool);
template Value Searcher::search_node<NonPV>(Position&, SearchFrame*, Value, Value, Depth, bool);

}  // namespace marvolt
