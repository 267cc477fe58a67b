// Per-thread move statistics: from-to and early-ply histories, capture
// statistics, the follow-up (continuation) histories and counter-moves,
// with the bounded update rule and the depth bonus.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/types.h"

namespace marvolt {

constexpr int ButterflyBound = 10692;
constexpr int FollowUpBound = 29952;

// e += bonus - e * |bonus| / D keeps e within +-D while |bonus| <= D.
inline void update_history_entry(std::int16_t& e, int bonus, int bound) {
  e = std::int16_t(e + bonus - int(e) * std::abs(bonus) / bound);
}

// Deliberately tiny above depth 13.
constexpr int history_bonus(int d) { return d > 13 ? 29 : 17 * d * d + 134 * d - 134; }

struct FromToHistory {
  std::int16_t entry[2][4096];
  void update(Color c, Move m, int bonus) { update_history_entry(entry[c][move_from_to(m)], bonus, ButterflyBound); }
  int get(Color c, Move m) const { return entry[c][move_from_to(m)]; }
};

struct EarlyPlyHistory {
  static constexpr int Plies = 4;
  std::int16_t entry[Plies][4096];
  void update(int ply, Move m, int bonus) { update_history_entry(entry[ply][move_from_to(m)], bonus, ButterflyBound); }
  // The root moved two plies on: rows 2, 3 become rows 0, 1.
  void shift() {
    std::memcpy(entry[0], entry[2], sizeof(entry[0]) * 2);
    std::memset(entry[2], 0, sizeof(entry[0]) * 2);
  }
};

struct CaptureStats {
  std::int16_t entry[PieceCodeCount][64][8];
  void update(Piece pc, Square to, PieceType captured, int bonus) {
    update_history_entry(entry[pc][to][captured], bonus, ButterflyBound);
  }
};

struct PieceSquareHistory {
  std::int16_t entry[PieceCodeCount][64];
  void update(Piece pc, Square to, int bonus) { update_history_entry(entry[pc][to], bonus, FollowUpBound); }
  int get(Piece pc, Square to) const { return entry[pc][to]; }
};

// Follow-up tables of the frames 1, 2, 4 and 6 plies back in slots 0, 1, 3, 5.
using FollowUpSet = const PieceSquareHistory* [6];

struct FollowUpHistory {
  // [in check][capture or promotion][piece][to square]
  PieceSquareHistory table[2][2][PieceCodeCount][64];
};

struct CounterMoveTable {
  Move entry[PieceCodeCount][64];
};

}  // namespace marvolt
