// Perft: the number of leaf nodes of the legal move tree, the reference
// test of move generation and move making.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"

namespace marvolt {

class Position;

// The deepest perft accepted: the recursion keeps a move list and a state
// record per ply on the stack, and no deeper count could ever finish.
constexpr int MaxPerftDepth = PlyLimit;

// At the root each move is printed with its own count. When `stop` is given
// and becomes set, the count ends early: the move being counted is not
// printed and the total is incomplete.
std::uint64_t perft(Position& pos, int depth, bool root, const std::atomic<bool>* stop = nullptr);

}  // namespace marvolt
