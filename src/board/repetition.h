// The cuckoo table of reversible piece moves, keyed by the hash difference
// of the two positions a move connects, for detecting upcoming repetitions.
#pragma once

#include "board/types.h"

namespace marvolt {

constexpr int CuckooSize = 8192;
extern HashKey CuckooKeys[CuckooSize];
extern Move CuckooMoves[CuckooSize];

constexpr int cuckoo_h1(HashKey k) { return int(k & 0x1FFF); }
constexpr int cuckoo_h2(HashKey k) { return int((k >> 16) & 0x1FFF); }

// Built from the hashing keys; returns the number of moves stored.
int init_repetition_table();

}  // namespace marvolt
