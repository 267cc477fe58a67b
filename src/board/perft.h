// Perft: the number of leaf nodes of the legal move tree, the reference
// test of move generation and move making.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "board/types.h"

namespace marvolt {

class Position;

// The deepest perft accepted: the recursion keeps a move list and a state
// record per ply on the stack, and no deeper count could ever finish.
constexpr int MaxPerftDepth = PlyLimit;

// Called with each root move and the count below it, in move order.
using PerftRootReport = std::function<void(Move, std::uint64_t)>;

// The leaves `depth` plies below pos. With a report, every root move is
// counted separately and handed to it. When `stop` is given and becomes
// set, the count ends early: the move being counted is not reported and
// the total is incomplete.
std::uint64_t perft(Position& pos, int depth, const std::atomic<bool>* stop = nullptr,
                    const PerftRootReport& report = nullptr);

}  // namespace marvolt
