// The referee's own logic: the Elo interval arithmetic and its text (the
// table tests/data/match_stats_cases.txt), openings lines,
// Chess960 start positions, the SAN of its game records and the text that
// goes into them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/chess960.h"
#include "board/notation.h"
#include "board/position.h"
#include "referee/match_stats.h"
#include "referee/openings.h"
#include "referee/pgn.h"
#include "referee/record_text.h"
#include "referee/tally.h"
#include "support.h"

namespace marvolt::referee {
namespace {

// One row of tests/data/match_stats_cases.txt, which the cluster driver's
// test reads too: counts (or one Elo value), the estimate and its text.
struct MatchStatsCase {
  // "elo" and "trinomial" are told apart by name; a row of any other kind is read and checked as
  // pentanomial.
  std::string kind;
  // Three counts for a trinomial row, five for a pentanomial one, empty for an "elo" row.
  std::vector<int> counts;
  double value = 0;  // of an "elo" row
  double score = 0, elo = 0, low = 0, high = 0;
  // `text` is the expected output, `line` the whole row, kept so that a failure can name it.
  std::string text, line;
};

// Reads one case per row: the kind, then either a single Elo value or the counts and four numbers,
// and the rest of the row as text. An unreadable file only records a failure here and gives an
// empty list, so the caller has to check for that.
std::vector<MatchStatsCase> match_stats_cases() {
  std::vector<MatchStatsCase> cases;
  const std::string path = test::test_data_dir() + "/match_stats_cases.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  // Stream extraction into a double is not sure to take "inf", hence the detour through a word. A
  // missing or malformed word reads as 0 without an error.
  auto number = [](std::istream& is) {
    std::string word;
    is >> word;
    return std::strtod(word.c_str(), nullptr);  // reads "inf" too
  };
  for (std::string line; std::getline(in, line);) {
    std::istringstream is(line);
    MatchStatsCase c;
    // Extraction fails on a blank row, which skips it together with the comment rows.
    if (!(is >> c.kind) || c.kind[0] == '#') continue;
    c.line = line;
    if (c.kind == "elo") {
      c.value = number(is);
    } else {
      c.counts.resize(c.kind == "trinomial" ? 3 : 5);
      for (int& n : c.counts) is >> n;
      // The comma operator runs these reads from left to right, and each takes one word off the
      // stream, so their order is the column order of the table.
      c.score = number(is), c.elo = number(is), c.low = number(is), c.high = number(is);
    }
    // Dropping the leading blanks first leaves just the text, whose inner spaces getline keeps.
    std::getline(is >> std::ws, c.text);
    cases.push_back(c);
  }
  return cases;
}

// Two equal infinities differ by NaN, which no tolerance covers, so an infinite value is compared
// exactly, its sign included.
void expect_close(double actual, double expected) {
  if (std::isinf(expected)) EXPECT_EQ(actual, expected);
  else EXPECT_NEAR(actual, expected, 1e-6);
}

TEST(RefereeElo, EstimatesAndTextsOfTheTable) {
  const std::vector<MatchStatsCase> cases = match_stats_cases();
  ASSERT_FALSE(cases.empty());
  for (const MatchStatsCase& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.kind == "elo") {
      EXPECT_EQ(elo_text(c.value), c.text);
      continue;
    }
    const std::vector<int>& n = c.counts;
    EloEstimate e = c.kind == "trinomial" ? trinomial_estimate(n[0], n[1], n[2])
                                          : pentanomial_estimate({n[0], n[1], n[2], n[3], n[4]});
    // A sample is a game in a trinomial row and a pair of games in a pentanomial one.
    EXPECT_EQ(e.samples, std::accumulate(n.begin(), n.end(), 0));
    EXPECT_NEAR(e.score, c.score, 1e-11);
    // Fed with the table's score, not the computed one, so a fault in the conversion shows apart
    // from a fault in the estimate.
    expect_close(elo_from_score(c.score), c.elo);
    expect_close(e.elo, c.elo);
    expect_close(e.low, c.low);
    expect_close(e.high, c.high);
    EXPECT_EQ(estimate_text(e), c.text);
  }
}

// Every pair a win and a loss: the colour decided each game, and the pairs
// show that the engines are equal; per game the same results look wide open.
TEST(RefereeElo, PairsSeeThroughTheColour) {
  // All 50 pairs fall in the middle cell, a score of 0.5 without spread, so the interval shrinks
  // to the single point 0.
  EloEstimate e = pentanomial_estimate({0, 0, 50, 0, 0});
  EXPECT_DOUBLE_EQ(e.low, 0);
  EXPECT_DOUBLE_EQ(e.high, 0);
  // The same 100 games taken singly have a standard error of 0.5 / sqrt(100) = 0.05 in score,
  // about 35 Elo near an even score, which pushes the low end past -60.
  EXPECT_LT(trinomial_estimate(50, 0, 50).low, -60);
  EXPECT_EQ(pentanomial_estimate({0, 0, 0, 0, 0}).samples, 0);
}

TEST(RefereeOpenings, AcceptedLines) {
  // Four fields without counters, so that each row below shows where the counters come from: "0 1"
  // by default, "3 1" when just the first is given, "4 9" from the hmvc and fmvn operations.
  const std::string after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -";
  struct Case {
    std::string line, fen;
    std::size_t moves;
  } cases[] = {
      {"moves e2e4 e7e5 g1f3", Position::StartFen, 3},
      {"moves", Position::StartFen, 0},
      {after_e4, after_e4 + " 0 1", 0},
      {after_e4 + " 3", after_e4 + " 3 1", 0},
      {after_e4 + " 0 12", after_e4 + " 0 12", 0},
      {after_e4 + " ce 20; c0 \"1. e4; a quoted semicolon\";", after_e4 + " 0 1", 0},
      {after_e4 + " bm e7e5; hmvc 4; fmvn 9;", after_e4 + " 4 9", 0},
      {"  " + after_e4 + " id \"x\";\r", after_e4 + " 0 1", 0},
  };
  for (const Case& c : cases) {
    Opening o;
    std::string error;
    ASSERT_TRUE(parse_opening(c.line, false, o, error)) << c.line << ": " << error;
    EXPECT_EQ(o.fen, c.fen) << c.line;
    EXPECT_EQ(o.moves.size(), c.moves) << c.line;
  }
}

TEST(RefereeOpenings, RejectedLines) {
  const char* cases[] = {
      "moves e2e4 e2e4",                                                  // illegal second move
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",               // three fields
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - c0 \"open;",  // unclosed quote
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 3",        // no semicolon
      "8/8/8/8/8/8/8/8 w - -",                                            // no kings
      "7k/6Q1/6K1/8/8/8/8/8 b - -",                                       // checkmated
  };
  for (const char* line : cases) {
    Opening o;
    std::string error;
    EXPECT_FALSE(parse_opening(line, false, o, error)) << line;
    // `error` is new for each line, so a message left by an earlier line cannot satisfy this.
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(RefereeOpenings, ShuffleIsAPermutationFixedBySeed) {
  std::vector<Opening> a, b;
  // The label is the start position's number, which identifies an opening after the shuffle.
  for (int n = 0; n < 50; ++n) a.push_back({chess960_fen(n), {}, std::to_string(n)});
  b = a;
  shuffle_openings(a, 7);
  shuffle_openings(b, 7);
  std::set<std::string> labels;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].label, b[i].label);
    labels.insert(a[i].label);
  }
  // 50 distinct labels among 50 openings: none was lost or doubled.
  EXPECT_EQ(labels.size(), 50u);
  // `b` starts from the order seed 7 produced, so `moved` tells whether the shuffle with seed 8
  // changed at least one place.
  b = a;
  shuffle_openings(b, 8);
  bool moved = false;
  for (std::size_t i = 0; i < a.size(); ++i) moved |= a[i].label != b[i].label;
  EXPECT_TRUE(moved);
}

// The rows cover castling written as the king's own two-square move and, in Chess960, as king
// takes rook; then origins given by file (Rad1), by rank when the file is shared (N1c3), and by
// both when other queens share each (Qa1b2). En passant is written as a capture although d6 is
// empty.
TEST(RefereePgn, StandardAlgebraicNotation) {
  struct Case {
    const char* fen;
    bool chess960;
    const char* uci;
    const char* san;
  } cases[] = {
      {Position::StartFen, false, "g1f3", "Nf3"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", "O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1c1", "O-O-O"},
      {"k7/8/8/8/8/8/8/1R2K2R w HB - 0 1", true, "e1h1", "O-O"},
      {"k7/8/8/8/8/8/8/1R2K2R w HB - 0 1", true, "e1b1", "O-O-O"},
      {"k7/8/8/8/8/8/K7/R6R w - - 0 1", false, "a1d1", "Rad1"},
      {"k7/8/8/1N6/8/8/8/1N4K1 w - - 0 1", false, "b1c3", "N1c3"},
      {"8/7k/8/8/8/Q7/8/Q1Q3K1 w - - 0 1", false, "a1b2", "Qa1b2"},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", false, "e4d5", "exd5"},
      {"k7/8/8/3pP3/8/8/8/4K3 w - d6 0 2", false, "e5d6", "exd6"},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", false, "e7e8q", "e8=Q+"},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", false, "e7e8n", "e8=N"},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", false, "a1a8", "Ra8#"},
  };
  for (const Case& c : cases) {
    std::deque<PositionState> states(1);
    Position pos;
    pos.set_from_fen(c.fen, c.chess960, &states.back(), nullptr);
    Move m = move_from_text(pos, c.uci);
    // Stops the test here, since san_text would have no move to describe.
    ASSERT_NE(m, NoMove) << c.fen << " " << c.uci;
    EXPECT_EQ(san_text(pos, m), c.san) << c.fen << " " << c.uci;
  }
}

// Round 1 of event "test", White against "b".
PgnGame game_of(const std::string& white, const std::string& fen) {
  // The result, moves and move comments are left for each test to fill in.
  PgnGame g;
  g.event = "test";
  g.round = "1";
  g.white = white;
  g.black = "b";
  g.fen = fen;
  return g;
}

TEST(RefereePgn, GameFromASetUpPositionWithBlackToMove) {
  PgnGame g = game_of("a", "rnbqkbnr/pppppppp/8/8/8/5P2/PPPPP1PP/RNBQKBNR b KQkq - 0 1");
  // White is the side that was mated, as the 0-1 expected below shows.
  g.result = GameResult::by_rules(Termination::Checkmate, White);
  g.uci_moves = {"e7e5", "g2g4", "d8h4"};
  std::string text = pgn_text(g);
  EXPECT_NE(text.find("[Result \"0-1\"]"), std::string::npos);
  EXPECT_NE(text.find("[Termination \"checkmate\"]"), std::string::npos);
  EXPECT_NE(text.find("[FEN \"" + g.fen + "\"]"), std::string::npos);
  EXPECT_NE(text.find("[SetUp \"1\"]"), std::string::npos);
  // Black moves first, so the text opens with "1..." and White's g4 already counts as move 2.
  EXPECT_NE(text.find("1... e5 2. g4 Qh4# {checkmate} 0-1"), std::string::npos) << text;

  // Move comments; a Black move after a comment gets its number again.
  g.move_comments = {"", "+0.10/5 0.020s", "-M1/2 0.001s"};
  // Comments pair with moves by index, and an empty one writes no braces: e5 is followed directly
  // by "2. g4".
  text = pgn_text(g);
  EXPECT_NE(text.find("1... e5 2. g4 {+0.10/5 0.020s} 2... Qh4# {-M1/2 0.001s} {checkmate} 0-1"), std::string::npos)
      << text;
}

TEST(RefereeRecordText, OnlyWellFormedUtf8) {
  // Expected once for each offending byte, not once per broken sequence: the three bytes of the
  // surrogate give three of them.
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string text, valid, printable;
  } cases[] = {
      {"plain ascii", "plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b\n\tc", 6), std::string("a\0b\n\tc", 6), "a b  c"},
      {"\xFF\xFE", bad + bad, bad + bad},
      {"cut \xC3", "cut " + bad, "cut " + bad},                            // a sequence cut short at the end
      {"\xC3(", bad + "(", bad + "("},                                     // a lead byte without its continuation
      {"\xC0\xAF", bad + bad, bad + bad},                                  // an overlong "/"
      {"\xED\xA0\x80", bad + bad + bad, bad + bad + bad},                  // a surrogate
      {"\xF4\x90\x80\x80", bad + bad + bad + bad, bad + bad + bad + bad},  // past U+10FFFF
      {"\xC2\x85", "\xC2\x85", " "},                                       // a C1 control
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
    // Unlike valid_utf8, this also turns each control character into one space, so the two bytes
    // of the C1 control become a single space.
    EXPECT_EQ(printable_utf8(c.text), c.printable) << c.text;
  }
}

TEST(RefereePgn, EngineTextCannotBreakTheRecord) {
  PgnGame g = game_of("a\nb\"", Position::StartFen);
  g.uci_moves = {"e2e4", "e7e5"};
  // The explicit length of 14 keeps the zero byte and the \xFF after it in the string. A closing
  // brace would end a PGN comment early, so braces are expected back as parentheses.
  g.move_comments = {std::string("+0.12/9}1-0{\0\xFF", 14), ""};
  g.result = GameResult::lost_by(Black, FaultKind::IllegalMove, "\"bestmove a1a1 }0-1{\"");
  const std::string text = pgn_text(g);
  // The line break in the name becomes a space and the quote is escaped, which keeps the tag on
  // one line and closed where it should be.
  EXPECT_NE(text.find("[White \"a b\\\"\"]"), std::string::npos) << text;
  EXPECT_NE(
      text.find("1. e4 {+0.12/9)1-0( \xEF\xBF\xBD} 1... e5 {illegal move by Black: \"bestmove a1a1 )0-1(\"}\n1-0\n"),
      std::string::npos)
      << text;
  // The search covers the string's full length, so a zero byte anywhere in the record would be
  // found.
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace marvolt::referee
