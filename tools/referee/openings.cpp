/*
 * Turns lines of text into openings that a game can start from, and puts them in a repeatable
 * order. A line is either "moves" with a move list from the start position, or a FEN or EPD
 * position; parse_opening brings both to a FEN and a list of moves. It then replays the moves on a
 * board, so an opening passes only if its position is accepted, its moves are legal and a legal
 * move is left. load_openings does this for a file and gives up at the first bad line.
 */
#include "openings.h"

#include <cctype>
#include <deque>
#include <fstream>
#include <sstream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"

namespace marvolt::referee {

namespace {

// Digits only: a sign or an empty word is no number, so an opcode "hmvc" without an operand leaves
// the clock as it was.
bool is_number(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// EPD opcodes ("hmvc 3; c0 \"text; more\";") as (opcode, operands) pairs;
// semicolons inside quotes do not end an operation.
bool read_opcodes(const std::string& text, std::vector<std::pair<std::string, std::string>>& ops) {
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      std::string op = trim(current);
      current.clear();
      if (op.empty()) continue;
      std::size_t blank = op.find_first_of(" \t");
      ops.emplace_back(op.substr(0, blank), blank == std::string::npos ? "" : trim(op.substr(blank)));
    } else {
      current += c;
    }
  }
  // Text left after the last semicolon, or a quote still open, makes the whole line fail.
  return !quoted && trim(current).empty();
}

}  // namespace

bool parse_opening(const std::string& raw, bool chess960, Opening& out, std::string& error) {
  std::string line = trim(raw);
  out = Opening{};
  out.label = line;
  std::istringstream in(line);
  std::string word;
  if (line.rfind("moves", 0) == 0) {
    in >> word;
    out.fen = Position::StartFen;
    while (in >> word) out.moves.push_back(word);
  } else {
    std::string fields[4];
    for (std::string& f : fields)
      if (!(in >> f)) {
        error = "fewer than 4 fields";
        return false;
      }
    std::string clocks[2] = {"0", "1"};
    std::streampos after_fields = in.tellg();
    std::string rest;
    // A FEN's clocks, or else EPD opcodes.
    for (std::string& clock : clocks) {
      // The place is noted before each word is read, so that a word that is no number can be given
      // back and read again as the first opcode.
      after_fields = in.tellg();
      if (!(in >> word)) break;
      if (!is_number(word)) {
        in.seekg(after_fields);
        break;
      }
      clock = word;
    }
    std::getline(in, rest);
    std::vector<std::pair<std::string, std::string>> ops;
    if (!read_opcodes(rest, ops)) {
      error = "EPD operations must each end with ';' and close their quotes";
      return false;
    }
    for (auto& [code, operand] : ops) {
      // Opcodes override the defaults 0 and 1 and any plain numbers: "hmvc 3;" alone gives the
      // clocks "3 1".
      if (code == "hmvc" && is_number(operand)) clocks[0] = operand;
      if (code == "fmvn" && is_number(operand)) clocks[1] = operand;
    }
    out.fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + clocks[0] + " " + clocks[1];
  }

  if (std::string problem = fen_problem(out.fen, chess960); !problem.empty()) {
    error = problem;
    return false;
  }
  std::deque<PositionState> states(1);
  Position pos;
  pos.set_from_fen(out.fen, chess960, &states.back(), nullptr);
  for (const std::string& m : out.moves) {
    Move move = move_from_text(pos, m);
    if (move == NoMove) {
      error = "illegal move " + m;
      return false;
    }
    pos.play_move(move, states.emplace_back());
  }
  // Catches mate and stalemate only; a draw by another rule is not looked for here.
  if (!LegalMoveList(pos).size()) {
    error = "the game is already over";
    return false;
  }
  return true;
}

bool load_openings(const std::string& path, bool chess960, std::vector<Opening>& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank and comment lines count too, so the number in labels and errors is the line's place in
    // the file.
    ++number;
    std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    Opening opening;
    if (!parse_opening(text, chess960, opening, error)) {
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
    opening.label = path + ":" + std::to_string(number);
    out.push_back(std::move(opening));
  }
  if (out.empty()) {
    error = path + " holds no openings";
    return false;
  }
  return true;
}

void shuffle_openings(std::vector<Opening>& openings, std::uint64_t seed) {
  // Fisher-Yates with a splitmix64 stream: the standard library's
  // distributions differ between implementations.
  std::uint64_t state = seed;
  auto next = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  // Works from the back: slot i - 1 is swapped with one of slots 0 to i - 1, itself included, and
  // is then final. The same seed and the same starting order give the same result.
  for (std::size_t i = openings.size(); i > 1; --i) std::swap(openings[i - 1], openings[next() % i]);
}

}  // namespace marvolt::referee
