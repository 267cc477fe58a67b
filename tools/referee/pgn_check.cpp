// Checks PGN files such as the referee and the cluster driver write
// (game_check.h says what is checked). Prints "round R result RESULT" per
// game, and a line per fault; exit status 1 if any game is faulty or a
// file holds no game (what is not PGN reads as none), 2 if a file cannot
// be read.
//
//   pgn_check games.pgn [more.pgn ...]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/tables.h"
#include "referee/game_check.h"

int main(int argc, char** argv) {
  using namespace marvolt;
  init_board_tables();
  const std::string usage =
      "usage: pgn_check FILE.pgn [...]\n"
      "Checks every game of the files (tags, legal moves, the result against the board); prints\n"
      "\"round R result RESULT\" per game and a line per fault. Status 1 if a game is faulty or a file\n"
      "holds no game, 2 if a file cannot be read.\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << usage;
    return 0;
  }
  if (argc < 2) {
    std::cerr << usage;
    return 2;
  }
  int games = 0, faulty = 0, empty = 0;
  for (int a = 1; a < argc; ++a) {
    std::error_code ec;
    std::ifstream in(argv[a]);
    // A folder opens, and reads as no games.
    if (!in || std::filesystem::is_directory(argv[a], ec)) {
      std::cerr << "pgn_check: cannot open " << argv[a] << "\n";
      return 2;
    }
    const std::vector<referee::PgnRecord> games_read = referee::read_pgn(in);
    if (in.bad()) {
      std::cerr << "pgn_check: cannot read " << argv[a] << "\n";
      return 2;
    }
    if (games_read.empty()) {
      ++empty;
      std::cout << argv[a] << ": no game (no tag line such as [Event \"...\"])\n";
    }
    for (const referee::PgnRecord& g : games_read) {
      ++games;
      const std::string fault = referee::check_game(g);
      auto tag = [&](const char* name) { return g.tags.count(name) ? g.tags.at(name) : std::string("?"); };
      if (!fault.empty()) {
        ++faulty;
        std::cout << argv[a] << ": round " << tag("Round") << ": " << fault << "\n";
      } else {
        std::cout << "round " << tag("Round") << " result " << tag("Result") << "\n";
      }
    }
  }
  std::cout << games << " games, " << faulty << " faulty";
  if (empty) std::cout << ", " << empty << (empty == 1 ? " file" : " files") << " without a game";
  std::cout << "\n";
  return faulty || empty ? 1 : 0;
}
