// The search node and the quiescence search, the per-ply SearchFrame, the
// table form of mate and tablebase scores, the late-move reduction table
// and the search marks shared by the searchers of an engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/types.h"
#include "search/history.h"

namespace marvolt {

class Searcher;

struct SearchFrame {
  Move* pv;
  PieceSquareHistory* follow_up;
  int ply;
  Move current_move;
  Move excluded_move;
  Move killers[2];
  Value static_eval;
  int history_score;
  int move_count;
  bool in_check;
  bool pv_flag;
  bool table_hit;
};

// Mate and tablebase scores are stored relative to the node, not the root.
constexpr Value to_table_value(Value v, int ply) {
  return v >= TablebaseWinThreshold ? v + ply : v <= -TablebaseWinThreshold ? v - ply : v;
}

// r50 is the half-move clock: a mate that the fifty-move rule could spoil is
// read back as a plain tablebase win (or loss).
constexpr Value from_table_value(Value v, int ply, int r50) {
  if (v == NoValue) return NoValue;
  if (v >= TablebaseWinThreshold) {
    if (v >= MateThreshold && MateValue - v > 99 - r50) return MateThreshold - 1;
    return v - ply;
  }
  if (v <= -TablebaseWinThreshold) {
    if (v <= -MateThreshold && MateValue + v > 99 - r50) return -(MateThreshold - 1);
    return v + ply;
  }
  return v;
}

// The key of a search that excludes a move, so that it never mixes with
// the position's normal entry.
constexpr HashKey excluded_key(HashKey key, Move m) {
  return key ^ (HashKey(m) * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL);
}

// The late-move reductions of one engine, recomputed for its thread count;
// depths and move numbers beyond the table use its last entry.
constexpr int ReductionTableSize = 256;
class ReductionTable {
 public:
  void init(std::size_t thread_count);
  int late_move_reduction(bool improving, Depth depth, int move_count) const;
  int entry(int i) const { return table_[i]; }

 private:
  int table_[ReductionTableSize] = {};
};

// Positions being searched near the root, so that other searchers of the
// engine reduce them more.
struct SearchMark {
  std::atomic<const Searcher*> thread{nullptr};
  std::atomic<HashKey> key{0};
};
constexpr std::size_t SearchMarkCount = 1024;  // a power of two: indexed by the key's low bits
struct SearchMarks {
  SearchMark& operator[](HashKey key) { return marks[key & (SearchMarkCount - 1)]; }
  SearchMark marks[SearchMarkCount];
};

}  // namespace marvolt

namespace marvolt {

class Position;
struct RootLine;

// One "info" line per reported principal variation of the searcher that
// owns pos, joined by newlines.
std::string pv_info_text(const Position& pos, Depth depth, Value alpha, Value beta);
// Win probability in per mille of a score at a game ply.
int win_rate(Value v, int ply);
class TranspositionTable;
// Extends a one-move line by the table's move for the position after it.
bool ponder_from_table(RootLine& line, Position& pos, const TranspositionTable& table);

}  // namespace marvolt
