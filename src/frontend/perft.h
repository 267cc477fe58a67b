// Perft: the number of leaf nodes of the legal move tree, the reference
// test of move generation and move making.
#pragma once

#include <cstdint>

namespace marvolt {

class Position;

// At the root each move is printed with its own count.
std::uint64_t perft(Position& pos, int depth, bool root);

}  // namespace marvolt
