/*
 * Turns opening lines, Chess960 numbers and a seed into the start positions a match plays. Each
 * text line is trimmed, reduced to a six-field FEN plus moves and then replayed on a board, so an
 * accepted opening is one the board code could set up and play. Loading a file stops at the first
 * bad line and puts its place before the parser's reason. Chess960 positions are built from their
 * number alone, without the parser.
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

bool is_number(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string trim(const std::string& s) {
  // Both searches give npos together when the text is all blanks, so testing b is enough.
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
      // Operands keep their quotes, so hmvc "3" is not taken for a number later.
      ops.emplace_back(op.substr(0, blank), blank == std::string::npos ? "" : trim(op.substr(blank)));
    } else {
      current += c;
    }
  }
  // An open quote or text after the last ';' fails. Empty text passes, which lets a plain FEN
  // through.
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
      after_fields = in.tellg();
      if (!(in >> word)) break;
      if (!is_number(word)) {
        // This word starts the opcodes, so go back and let getline read it too. With "hmvc 3; fmvn
        // 10;" after the four fields, both clocks keep their defaults here and become 3 and 10
        // below.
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
      if (code == "hmvc" && is_number(operand)) clocks[0] = operand;
      if (code == "fmvn" && is_number(operand)) clocks[1] = operand;
    }
    out.fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + clocks[0] + " " + clocks[1];
  }

  if (std::string problem = fen_problem(out.fen, chess960); !problem.empty()) {
    error = problem;
    return false;
  }
  // The position is given pointers and references into this container. A deque leaves them valid
  // as it grows at the end; a vector could move its elements.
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
  // Tested after the last move, since the engines take over from there: no legal move means mate
  // or stalemate.
  if (!LegalMoveList(pos).size()) {
    error = "the game is already over";
    return false;
  }
  return true;
}

// Example 518: 518 % 4 = 2 puts a bishop on f, 129 % 4 = 1 the other on c, and 32 % 6 = 2 the
// queen on the third free square, d. The remaining 5 selects the pair {1, 3}, knights on b and g,
// and a, e, h get rook, king, rook: rnbqkbnr. A number up to 959 leaves at most 9 for the table.
std::string chess960_fen(int number) {
  // Scharnagl's numbering: the light-squared bishop, the dark-squared one,
  // the queen on the free squares, the knights by a table of the 10 ways to
  // place two on five squares, and rook, king, rook on the last three.
  static const int KnightPairs[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                         {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  char rank[8] = {};
  int n = number;
  rank[2 * (n % 4) + 1] = 'b';
  n /= 4;
  rank[2 * (n % 4)] = 'b';
  n /= 4;
  auto place_on_free = [&](int index, char piece) {
    // The index counts down on free squares only, because && skips the decrement on a taken one.
    for (int f = 0; f < 8; ++f)
      if (!rank[f] && index-- == 0) {
        rank[f] = piece;
        return;
      }
  };
  place_on_free(n % 6, 'q');
  n /= 6;
  // The second knight goes first, so that the first one's index still counts
  // the same free squares.
  place_on_free(KnightPairs[n][1], 'n');
  place_on_free(KnightPairs[n][0], 'n');
  char order[] = "rkr";
  int placed = 0;
  std::string castling_white, castling_black;
  for (int f = 0; f < 8; ++f)
    if (!rank[f]) rank[f] = order[placed++];
  // Shredder fields, king side first.
  for (int f = 7; f >= 0; --f)
    if (rank[f] == 'r') {
      castling_white += char('A' + f);
      castling_black += char('a' + f);
    }
  // The array has no terminating zero, hence the explicit length.
  std::string black(rank, 8), white = black;
  for (char& c : white) c = char(std::toupper(static_cast<unsigned char>(c)));
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + castling_white + castling_black + " - 0 1";
}

bool load_openings(const std::string& path, bool chess960, std::vector<Opening>& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    Opening opening;
    if (!parse_opening(text, chess960, opening, error)) {
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
    // Replaces the label set by the parser, the line's text, with its place in the file. Blank and
    // comment lines are counted too, so the number is the one an editor shows.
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
  // The index falls in 0..i-1, so an entry may stay where it is. Lists of zero or one entry are
  // left alone.
  for (std::size_t i = openings.size(); i > 1; --i) std::swap(openings[i - 1], openings[next() % i]);
}

}  // namespace marvolt::referee
