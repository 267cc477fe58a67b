// The staged move orderer: hands a node its moves one at a time, the hash
// move first, then winning captures, killers and the counter-move, quiet
// moves by history, and losing captures last; evasions, probcut captures and
// quiescence captures and checks have stages of their own. Each group is
// generated only when the previous one is exhausted.
#pragma once

#include "board/movegen.h"
#include "board/position.h"
#include "search/history.h"

namespace marvolt {

enum OrdererStage : int {
  MainHashMove,
  GenerateCaptures,
  WinningCaptures,
  KillersAndCounter,
  GenerateQuiets,
  QuietMoves,
  LosingCaptures,
  EvasionHashMove,
  GenerateEvasions,
  EvasionMoves,
  ProbcutHashMove,
  GenerateProbcut,
  ProbcutMoves,
  QsHashMove,
  GenerateQsCaptures,
  QsCaptures,
  GenerateQsChecks,
  QsChecks
};

class MoveOrderer {
 public:
  MoveOrderer(const MoveOrderer&) = delete;
  MoveOrderer& operator=(const MoveOrderer&) = delete;

  // Main search.
  MoveOrderer(const Position& pos, Move hash_move, Depth depth, const FromToHistory* from_to,
              const EarlyPlyHistory* early_ply, const CaptureStats* capture_stats, const FollowUpSet& follow_ups,
              Move counter_move, const Move* killers, int ply);
  // Quiescence search.
  MoveOrderer(const Position& pos, Move hash_move, Depth depth, const FromToHistory* from_to,
              const CaptureStats* capture_stats, const FollowUpSet& follow_ups, Square recapture_square);
  // Probcut: captures that gain at least the threshold.
  MoveOrderer(const Position& pos, Move hash_move, Value threshold, const CaptureStats* capture_stats);

  Move next_move(bool skip_quiets);
  int stage() const { return stage_; }

 private:
  void score_captures();
  void score_quiets();
  void score_evasions();
  ScoredMove pick_best();

  const Position& pos_;
  const FromToHistory* from_to_ = nullptr;
  const EarlyPlyHistory* early_ply_ = nullptr;
  const CaptureStats* capture_stats_ = nullptr;
  const PieceSquareHistory* follow_ups_[6] = {};
  Move hash_move_;
  ScoredMove refutations_[3] = {};
  ScoredMove *cur_ = nullptr, *end_ = nullptr, *end_bad_ = nullptr;
  int stage_;
  Square recapture_square_ = NoSquare;
  Value threshold_ = 0;
  Depth depth_ = 0;
  int ply_ = 0;
  ScoredMove moves_[MoveListCapacity];
};

// Inserts every move scoring at least `limit` into a sorted prefix; the
// first move always belongs to the prefix, the others keep their order.
void partial_insertion_sort(ScoredMove* begin, ScoredMove* end, int limit);

}  // namespace marvolt
