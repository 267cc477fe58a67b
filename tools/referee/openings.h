// Openings for the referee: lines of an openings file (EPD, FEN or
// "moves ..." from the start position) and the order in which a match
// plays them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marvolt::referee {

struct Opening {
  std::string fen;                 // the set-up position, six fields
  std::vector<std::string> moves;  // UCI moves played from it before the engines take over
  std::string label;               // where it came from, for logs
};

// One line of an openings file, checked with the board code (the moves must
// be legal and the game must not be over). Returns false with a reason.
//   moves e2e4 e7e5             moves from the start position
//   FEN with 4 to 6 fields      missing clocks are 0 and 1
//   EPD: 4 fields, opcodes      "hmvc" and "fmvn" give the clocks; others are ignored
bool parse_opening(const std::string& line, bool chess960, Opening& out, std::string& error);

// All lines of a file that are neither blank nor comments ('#'); an error
// names the first bad line.
bool load_openings(const std::string& path, bool chess960, std::vector<Opening>& out, std::string& error);

// A deterministic shuffle, the same on every machine for the same seed.
void shuffle_openings(std::vector<Opening>& openings, std::uint64_t seed);

}  // namespace marvolt::referee
