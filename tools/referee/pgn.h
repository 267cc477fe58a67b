// Game records for the referee: moves in standard algebraic notation and a
// game written as PGN, its result with the reason (result.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "board/types.h"
#include "referee/result.h"

namespace marvolt {
class Position;
}

namespace marvolt::referee {

// SAN of a legal move in the position, with "+" or "#".
std::string san_text(Position& pos, Move m);

struct PgnGame {
  std::vector<std::pair<std::string, std::string>> tags;  // after the standard ones and Termination
  std::string event, date = "????.??.??", white, black, round;
  GameResult result;  // the Result and Termination tags, and the closing comment
  std::string fen;    // set-up position; FEN and SetUp tags unless it is the start
  bool chess960 = false;
  std::vector<std::string> uci_moves;      // from the set-up position, opening moves included
  std::vector<std::string> move_comments;  // by move, empty for none
};

// The whole game as PGN text, movetext in lines of at most 80 characters
// (longer comments aside). Tags and comments carry any text as printable
// UTF-8, comments without braces.
std::string pgn_text(const PgnGame& game);

}  // namespace marvolt::referee
