// A position with its own state records, set up from FEN and advanced by
// moves in UCI text: the small game fixture of the board and tool tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>

#include "board/notation.h"
#include "board/position.h"

namespace marvolt::test {

struct Game {
  std::deque<PositionState> states{1};
  Position pos;
  explicit Game(const std::string& fen, bool chess960 = false) {
    pos.set_from_fen(fen, chess960, &states.back(), nullptr);
  }
  void play(const std::string& moves) {
    std::istringstream ss(moves);
    for (std::string token; ss >> token;) {
      Move m = move_from_text(pos, token);
      ASSERT_NE(m, NoMove) << token;
      pos.play_move(m, states.emplace_back());
    }
  }
};

}  // namespace marvolt::test
