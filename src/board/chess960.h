// The 960 start positions of Chess960 by their standard (Scharnagl)
// numbering.
#pragma once

#include <string>

namespace marvolt {

constexpr int Chess960StartCount = 960;
constexpr int Chess960StandardNumber = 518;  // the classical start position

// Start position `number` (0..959) as a FEN with Shredder castling fields
// ("HAha").
std::string chess960_fen(int number);

}  // namespace marvolt
