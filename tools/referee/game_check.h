// Reading PGN files such as the referee and the cluster driver write, and
// checking each game: the seven standard tags, every move legal in SAN from
// the start or the FEN tag (Chess960 with a "Variant" tag), no move after
// the rules ended the game, a result that agrees with the board's end, and
// a Termination tag (as the referee writes it) that agrees with both.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace marvolt::referee {

struct PgnRecord {
  std::map<std::string, std::string> tags;
  std::string movetext;
};

// The games of a PGN text: a tag line after movetext begins the next game.
std::vector<PgnRecord> read_pgn(std::istream& in);

// What is wrong with the game, or an empty text. The board's tables must
// have been set up.
std::string check_game(const PgnRecord& game);

}  // namespace marvolt::referee
