// The limits of one search, parsed from a "go" command.
#pragma once

#include <cstdint>
#include <vector>

#include "board/types.h"

namespace marvolt {

struct SearchLimits {
  std::vector<Move> search_moves;
  std::int64_t clock_time[2] = {0, 0};
  std::int64_t increment[2] = {0, 0};
  std::int64_t nodes_as_time = 0;
  std::int64_t move_time = 0;
  std::int64_t start_time = 0;
  int moves_to_go = 0;
  int depth_limit = 0;
  int mate_in = 0;
  int perft_depth = 0;
  bool perft_given = false;  // "perft" was asked for: perft_depth is its depth, or -1 when refused
  bool clock_given = false;  // "wtime" or "btime" was read, even as 0
  int infinite = 0;
  std::int64_t node_limit = 0;

  bool uses_clock() const { return clock_given || clock_time[0] != 0 || clock_time[1] != 0; }
};

}  // namespace marvolt
