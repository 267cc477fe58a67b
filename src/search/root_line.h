// One candidate move at the root with its scores and principal variation.
#pragma once

#include <vector>

#include "board/types.h"

namespace marvolt {

struct RootLine {
  explicit RootLine(Move m) : pv(1, m) {}

  Value score = -InfiniteValue;
  Value previous_score = -InfiniteValue;
  int selective_depth = 0;
  int tablebase_rank = 0;
  Value tablebase_score = -InfiniteValue;
  std::vector<Move> pv;

  bool operator==(Move m) const { return pv[0] == m; }
  // Better lines first; every sort of root lines is stable.
  bool operator<(const RootLine& other) const {
    return other.score != score ? other.score < score : other.previous_score < previous_score;
  }
};

using RootLines = std::vector<RootLine>;

}  // namespace marvolt
