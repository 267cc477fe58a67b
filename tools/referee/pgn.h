// Game records for the referee: moves in standard algebraic notation and a
// game written as PGN.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "board/types.h"

namespace marvolt {
class Position;
}

namespace marvolt::referee {

// SAN of a legal move in the position, with "+" or "#".
std::string san_text(Position& pos, Move m);

struct PgnGame {
  std::vector<std::pair<std::string, std::string>> tags;  // after the seven standard ones
  std::string event, date = "????.??.??", white, black, result, round;
  std::string fen;                // set-up position; FEN and SetUp tags unless it is the start
  bool chess960 = false;
  std::vector<std::string> uci_moves;  // from the set-up position, opening moves included
  std::vector<std::string> move_comments;  // by move, empty for none
  std::string comment;            // after the last move, e.g. how the game ended
};

// The whole game as PGN text, movetext in lines of at most 80 characters.
std::string pgn_text(const PgnGame& game);

}  // namespace marvolt::referee
