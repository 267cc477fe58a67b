// Checks PGN files such as the referee and the cluster driver write: every
// game's tags, each move legal in SAN from the start or the FEN tag
// (Chess960 with a "Variant" tag), no move after the rules ended the game,
// and a result that agrees with the board's end (board/game_end.h). Prints "round R result RESULT plies N" per game,
// and a line per fault; exit status 1 if any game is faulty.
//
//   pgn_check games.pgn [more.pgn ...]
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "board/bitboard.h"
#include "board/game_end.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "pgn.h"

using namespace marvolt;

namespace {

struct Game {
  std::map<std::string, std::string> tags;
  std::string movetext;
};

// The moves and the closing result of a movetext, comments and numbers left out.
std::string check_game(const Game& g) {
  for (const char* tag : {"Event", "Site", "Date", "Round", "White", "Black", "Result"})
    if (!g.tags.count(tag)) return std::string("no ") + tag + " tag";
  const bool chess960 = g.tags.count("Variant") && g.tags.at("Variant") == "Chess960";
  const std::string fen = g.tags.count("FEN") ? g.tags.at("FEN") : Position::StartFen;
  std::deque<PositionState> states(1);
  Position pos;
  pos.set_from_fen(fen, chess960, &states.back(), nullptr);
  std::string text, token, ending;
  for (std::size_t i = 0, depth = 0; i < g.movetext.size(); ++i) {
    char c = g.movetext[i];
    if (c == '{') ++depth;
    else if (c == '}' && depth) --depth;
    else if (!depth) text += c;
  }
  std::istringstream words(text);
  int plies = 0;
  while (words >> token) {
    if (token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*") {
      if (!ending.empty() || words >> token) return "moves after the result";
      ending = token;
      break;
    }
    std::size_t dot = token.find_last_of('.');
    if (dot != std::string::npos) token = token.substr(dot + 1);
    if (token.empty()) continue;
    if (const Termination end = game_end(pos); end != Termination::None)
      return "move " + token + " at ply " + std::to_string(plies + 1) + " after the game ended by " +
             std::string(termination_name(end));
    Move found = NoMove;
    for (const ScoredMove& m : LegalMoveList(pos))
      if (referee::san_text(pos, m.move) == token) found = m.move;
    if (found == NoMove) return "illegal or unreadable move " + token + " at ply " + std::to_string(plies + 1);
    pos.play_move(found, states.emplace_back());
    ++plies;
  }
  if (ending.empty()) ending = token;
  if (ending != g.tags.at("Result")) return "the movetext ends in " + ending + ", the Result tag says " + g.tags.at("Result");
  if (const Termination end = game_end(pos); end != Termination::None) {
    std::string due = !decisive(end) ? "1/2-1/2" : pos.side_to_move() == White ? "0-1" : "1-0";
    if (ending != due) return "the board says " + due + " by " + std::string(termination_name(end)) + ", the result " + ending;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();
  if (argc < 2) {
    std::cerr << "usage: pgn_check FILE.pgn [...]\n";
    return 2;
  }
  int games = 0, faulty = 0;
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a]);
    if (!in) {
      std::cerr << "pgn_check: cannot open " << argv[a] << "\n";
      return 2;
    }
    std::deque<Game> list;
    std::string line;
    bool in_moves = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') {
        if (in_moves || list.empty()) list.emplace_back();
        in_moves = false;
        std::size_t space = line.find(' '), quote = line.find('"'), end = line.rfind('"');
        if (space == std::string::npos || quote == std::string::npos || end <= quote) continue;
        list.back().tags[line.substr(1, space - 1)] = line.substr(quote + 1, end - quote - 1);
      } else if (!line.empty() && !list.empty()) {
        in_moves = true;
        list.back().movetext += line + "\n";
      }
    }
    for (const Game& g : list) {
      ++games;
      std::string fault = check_game(g);
      auto tag = [&](const char* name) { return g.tags.count(name) ? g.tags.at(name) : std::string("?"); };
      if (!fault.empty()) {
        ++faulty;
        std::cout << argv[a] << ": round " << tag("Round") << ": " << fault << "\n";
      } else {
        std::cout << "round " << tag("Round") << " result " << tag("Result") << "\n";
      }
    }
  }
  std::cout << games << " games, " << faulty << " faulty\n";
  return faulty ? 1 : 0;
}
