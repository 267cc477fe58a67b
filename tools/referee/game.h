// One refereed game between two UCI engines: both started afresh, the
// opening set up, every move checked on the engine's own board, the clocks
// kept and the ponder protocol played as a GUI does; what happened is
// returned as a record for the tally, the PGN and the fault log.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "referee/openings.h"
#include "referee/result.h"
#include "referee/settings.h"

namespace marvolt::referee {

struct GameRecord {
  GameResult result;
  int plies = 0;              // played by the engines, after the opening
  std::vector<Fault> faults;  // the one that lost the game first, if any
  std::vector<std::string> moves;
  std::vector<std::string> move_comments;  // score/depth and time charged, by move
  std::deque<std::string> transcript;      // the last 400 lines to and from the engines
  double least_clock_ms = 1e18;            // the tightest a clock got after a move
  std::vector<double> stop_ms;             // from "stop" to "bestmove" of each missed ponder search
  int ponder_hits = 0, ponder_misses = 0;
  int overruns[2] = {};  // clocks that fell below zero by no more than the margin
  std::vector<std::string> overrun_notes;
};

// The first engine plays White when first_white is set. The board's tables
// must have been set up.
GameRecord play_game(const Settings& s, const Opening& opening, bool first_white);

}  // namespace marvolt::referee
