/*
 * Splits PGN text into records of tags and movetext, then replays a record's moves on a board to
 * see whether the game holds together. read_pgn only gathers text and judges nothing; check_game
 * judges, and returns the first problem it meets as text. The order of its steps matters: the tags
 * are known to exist before Result is read, the FEN is tested before it is set up, and the last
 * position is reached before the result and the Termination tag are held against it.
 */
#include "referee/game_check.h"

#include <deque>
#include <istream>
#include <sstream>

#include "board/game_end.h"
#include "board/movegen.h"
#include "board/position.h"
#include "referee/pgn.h"
#include "referee/result.h"

namespace marvolt::referee {

std::vector<PgnRecord> read_pgn(std::istream& in) {
  std::vector<PgnRecord> list;
  std::string line;
  bool in_moves = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      if (in_moves || list.empty()) list.emplace_back();
      in_moves = false;
      std::size_t space = line.find(' '), quote = line.find('"'), end = line.rfind('"');
      // A malformed tag line is skipped, but the record it opened stays, so check_game can still
      // report the missing tag.
      if (space == std::string::npos || quote == std::string::npos || end <= quote) continue;
      list.back().tags[line.substr(1, space - 1)] = line.substr(quote + 1, end - quote - 1);
    } else if (!line.empty() && !list.empty()) {
      in_moves = true;
      // Text before the first tag line belongs to no record and is dropped.
      list.back().movetext += line + "\n";
    }
  }
  return list;
}

namespace {

// Whether the ending the Termination tag names agrees with the result and
// the final position; an empty text if it does.
std::string check_termination(const Ending& ending, Outcome result, Termination board) {
  const std::string name = ending.name();
  switch (ending.kind) {
    case Ending::Kind::Rules:
      if (board != ending.termination)
        return "the Termination tag says " + name + ", the board " +
               (board == Termination::None ? std::string("that the game goes on")
                                           : std::string(termination_name(board)));
      return "";
    case Ending::Kind::PlyLimit:
      return result == Outcome::Draw ? "" : "an " + name + " with the result " + std::string(result_text(result));
    case Ending::Kind::Fault:
      return result != Outcome::Draw ? "" : "a game lost by " + name + " with the result 1/2-1/2";
  }
  return "";
}

}  // namespace

std::string check_game(const PgnRecord& g) {
  for (const char* tag : {"Event", "Site", "Date", "Round", "White", "Black", "Result"})
    if (!g.tags.count(tag)) return std::string("no ") + tag + " tag";
  const bool chess960 = g.tags.count("Variant") && g.tags.at("Variant") == "Chess960";
  const std::string fen = g.tags.count("FEN") ? g.tags.at("FEN") : Position::StartFen;
  // The board takes only positions that the engine would take.
  if (const std::string problem = fen_problem(fen, chess960); !problem.empty()) return "the FEN tag: " + problem;
  // A deque, because it never moves its elements as it grows: a state handed to the position keeps
  // its address.
  std::deque<PositionState> states(1);
  Position pos;
  pos.set_from_fen(fen, chess960, &states.back(), nullptr);
  std::string text, token, ending;
  // Comments in braces are cut out, nested ones included; an unmatched closing brace stays and
  // spoils the token it touches.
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
    // Cuts off move numbers: "12.e4" becomes "e4", "12...Nf6" becomes "Nf6", and a lone "12."
    // becomes empty and is passed over.
    if (dot != std::string::npos) token = token.substr(dot + 1);
    if (token.empty()) continue;
    if (const Termination end = game_end(pos); end != Termination::None)
      return "move " + token + " at ply " + std::to_string(plies + 1) + " after the game ended by " +
             std::string(termination_name(end));
    Move found = NoMove;
    for (const ScoredMove& m : LegalMoveList(pos))
      if (san_text(pos, m.move) == token) found = m.move;
    if (found == NoMove) return "illegal or unreadable move " + token + " at ply " + std::to_string(plies + 1);
    pos.play_move(found, states.emplace_back());
    ++plies;
  }
  // Without a result word, the last token read stands in for it and is named in the message below.
  if (ending.empty()) ending = token;
  if (ending != g.tags.at("Result"))
    return "the movetext ends in " + ending + ", the Result tag says " + g.tags.at("Result");
  const Termination board = game_end(pos);
  // If the rules have not ended the game, any result passes here, since a game may also end by a
  // fault or the ply limit.
  if (board != Termination::None) {
    const std::string due(result_text(GameResult::by_rules(board, pos.side_to_move()).outcome));
    if (ending != due)
      return "the board says " + due + " by " + std::string(termination_name(board)) + ", the result " + ending;
  }
  const std::optional<Outcome> result = outcome_from_text(ending);
  const auto tag = g.tags.find("Termination");
  if (result && tag != g.tags.end())
    if (const std::optional<Ending> named = Ending::from_name(tag->second))
      return check_termination(*named, *result, board);
  return "";
}

}  // namespace marvolt::referee
