// Whole games rebuilt from text lines "FEN;score;result;bestmove" whose
// consecutive lines are the kept positions of one game in order, as the
// generator writes them. Between two kept positions the moves that were not
// kept (captures, promotions, check evasions) are found again by a small
// search over the legal moves, guided by the pieces still to arrive on
// their squares and bounded by the ply count that the FEN move numbers
// give; where no such path exists the position starts a game of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "games/game_file.h"

namespace marvolt::games {

class GameRebuilder {
 public:
  // Longest run of rebuilt moves between two kept positions, and the search
  // effort spent on one such run before giving up.
  static constexpr int MaxGap = 12;
  static constexpr std::uint64_t MaxGapNodes = 200'000;

  GameRebuilder() = default;
  GameRebuilder(const GameRebuilder&) = delete;
  GameRebuilder& operator=(const GameRebuilder&) = delete;

  // Takes the next line (without its newline). False, with error(), when
  // the line is not one the binary form gives back exactly (a FEN not in
  // the engine's own spelling, an illegal best move, a bad score or result).
  bool add(const std::string& line);
  // Closes the game under way.
  void finish();
  // The games closed so far, in order; the caller may take them.
  std::vector<Game>& finished() { return finished_; }
  const std::string& error() const { return error_; }

  std::uint64_t rebuilt_plies() const { return rebuilt_plies_; }
  std::uint64_t failed_gaps() const { return failed_gaps_; }

 private:
  bool extend(const Position& target, int result, Move best, int score);
  bool search_path(const Position& target, int plies, std::vector<Move>& path);

  bool open_ = false;
  Game game_;
  StateStack states_;
  Position pos_;  // the game's last kept position, its move not yet played
  std::vector<Game> finished_;
  std::string error_;
  std::uint64_t nodes_ = 0, rebuilt_plies_ = 0, failed_gaps_ = 0;
};

}  // namespace marvolt::games
