#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include "board/game_end.h"
#include "board/notation.h"
#include "capture.h"
#include "eval/network/parameters.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/uci.h"

namespace marvolt {
namespace {

// The command loop of an engine without search threads.
class Commands : public testing::Test {
 protected:
  // Executes the lines and returns what they printed.
  std::string run(std::initializer_list<const char*> lines) {
    test::CapturedOutput out;
    for (const char* line : lines) uci.execute_command(line);
    return out.text();
  }
  std::string fen() const { return session.position.to_fen(); }

  UciEngine uci;
  CommandSession& session = uci.session;
};

// The words after "option name NAME type " of the listing's line for NAME:
// the type, and what follows "default" (the rest of the line for a string).
struct ListedOption {
  std::string type, default_value;
  bool has_default = false;
};
std::optional<ListedOption> listed_option(const std::vector<std::string>& lines, const std::string& name) {
  const std::string prefix = "option name " + name + " type ";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream rest(line.substr(prefix.size()));
    ListedOption o;
    std::string word;
    rest >> o.type;
    if (rest >> word && word == "default") {
      o.has_default = true;
      if (o.type == "string") std::getline(rest >> std::ws, o.default_value);
      else rest >> o.default_value;
    }
    return o;
  }
  return std::nullopt;
}

TEST_F(Commands, UciPrintsIdentityOptionsAndUciok) {
  test::CapturedOutput out;
  uci.execute_command("uci");
  std::vector<std::string> lines = out.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "id name Marvolt " + version_from_build_date(build_date));
  EXPECT_EQ(lines[1], "id author the Marvolt developers");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines.back(), "uciok");
  EXPECT_EQ(out.text().back(), '\n');
  // Between them the registry's listing, line by line.
  std::vector<std::string> options(lines.begin() + 3, lines.end() - 1), listing;
  std::istringstream registered(uci.options.listing());
  for (std::string line; std::getline(registered, line);)
    if (!line.empty()) listing.push_back(line);
  EXPECT_EQ(options, listing);
  // Options of every type with their defaults, as a GUI reads them.
  struct Case {
    const char* name;
    const char* type;
    std::string default_value;  // "" with no default for a button
  } cases[] = {
      {"Debug Log File", "string", ""},
      {"Threads", "spin", "1"},
      {"Hash", "spin", "16"},
      {"Clear Hash", "button", ""},
      {"Ponder", "check", "false"},
      {"Analysis Contempt", "combo", "Both"},
      {"UCI_Chess960", "check", "false"},
      {"SyzygyPath", "string", "<empty>"},
      {"Syzygy50MoveRule", "check", "true"},
      {"Use NNUE", "check", "true"},
      {"EvalFile", "string", DefaultNetworkName},
  };
  for (const Case& c : cases) {
    std::optional<ListedOption> o = listed_option(options, c.name);
    ASSERT_TRUE(o) << c.name << " is not listed";
    EXPECT_EQ(o->type, c.type) << c.name;
    EXPECT_EQ(o->has_default, std::string(c.type) != "button") << c.name;
    EXPECT_EQ(o->default_value, c.default_value) << c.name;
  }
  EXPECT_FALSE(listed_option(options, "Skill"));
}

TEST_F(Commands, SmallAnswers) {
  EXPECT_EQ(run({"isready"}), "readyok\n");
  EXPECT_EQ(run({"compiler"}), compiler_description() + "\n");
  EXPECT_EQ(run({"setoption name Foo value 1"}), "No such option: Foo\n");
}

// The line is echoed untouched, spaces included, unlike the option name in "No such option".
// Command words are case-sensitive, so "UCI" is unknown, although option names ignore case.
TEST_F(Commands, UnknownCommandEchoesTheWholeLine) {
  EXPECT_EQ(run({"foo bar  baz"}), "Unknown command: foo bar  baz\n");
  EXPECT_EQ(run({""}), "Unknown command: \n");
  EXPECT_EQ(run({"   "}), "Unknown command:    \n");
  EXPECT_EQ(run({"UCI"}), "Unknown command: UCI\n");
  EXPECT_EQ(run({"go"}), "");
}

// The request the main searcher turns into the stop of every node; "quit"
// ends the loop as well.
TEST_F(Commands, QuitAndStopRequestTheSearchsStop) {
  for (const char* command : {"stop", "quit"}) {
    uci.engine.pool.stop_requested = false;
    EXPECT_EQ(uci.execute_command(command), std::string(command) == "stop") << command;
    EXPECT_TRUE(uci.engine.pool.stop_requested) << command;
  }
  uci.engine.pool.stop_requested = false;
}

TEST_F(Commands, DisplayShowsBoardFenKeyAndCheckers) {
  run({"position fen 4k3/8/8/8/8/8/8/4K2R b K - 3 40"});
  std::string text = run({"d"});
  std::istringstream is(text);
  std::vector<std::string> rows;
  for (std::string line; std::getline(is, line);) rows.push_back(line);
  // A blank line, 17 lines of grid (9 rules and 8 ranks), the file letters, another blank line,
  // then Fen, key and checkers. Rank r is at rows[2 + 2 * (8 - r)], so rank 8 is rows[2] and rank
  // 1 is rows[16].
  ASSERT_EQ(rows.size(), 1u + 17u + 1u + 1u + 3u);
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], " +---+---+---+---+---+---+---+---+");
  EXPECT_EQ(rows[2], " |   |   |   |   | k |   |   |   | 8");
  EXPECT_EQ(rows[16], " |   |   |   |   | K |   |   | R | 1");
  EXPECT_EQ(rows[18], "   a   b   c   d   e   f   g   h");
  EXPECT_EQ(rows[19], "");
  EXPECT_EQ(rows[20], "Fen: 4k3/8/8/8/8/8/8/4K2R b K - 3 40");
  // Five characters of label, then 16 upper-case hexadecimal digits with leading zeros kept. The
  // key's value is left open, so a change of the hash numbers does not break the test.
  EXPECT_EQ(rows[21].size(), 5u + 16u);
  EXPECT_EQ(rows[21].find_first_not_of("0123456789ABCDEF", 5), std::string::npos) << rows[21];
  EXPECT_EQ(rows[22], "Checkers: ");

  run({"position fen 4k3/8/8/8/8/3n4/4r3/4K3 w - - 0 1"});
  text = run({"d"});
  // Both the rook on e2 and the knight on d3 give check. The lower rank comes first, and a space
  // follows each square, the last one too.
  EXPECT_NE(text.find("\nCheckers: e2 d3 \n"), std::string::npos) << text;
}

// Ranks are mirrored, colours swapped and the side to move changed, while files stay: a white pawn
// on e4 becomes a black one on e5, and the en passant square d6 becomes d3. Flipping twice gives
// back the first position.
TEST_F(Commands, FlipMirrorsColours) {
  run({"position fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "flip"});
  EXPECT_EQ(fen(), "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  run({"position fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "flip"});
  EXPECT_EQ(fen(), "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 2");
  run({"flip"});
  EXPECT_EQ(fen(), "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2");
}

// The history has one record for the starting position and one for each move played, so two moves
// give 3. The first illegal move ends the list without a message, and the moves before it stay.
TEST_F(Commands, PositionBuildsTheHistory) {
  struct Case {
    const char* command;
    const char* fen;
    std::size_t records;
  } cases[] = {
      {"position startpos moves e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", 3},
      // The second e2e4 is illegal: the list ends there, d7d5 is not played.
      {"position startpos moves e2e4 e2e4 d7d5", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 2},
      {"position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1 moves a1a2", "8/8/8/8/8/8/K7/2k5 b - - 1 1", 2},
      {"position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1", "8/8/8/8/8/8/8/K1k5 w - - 0 1", 1},
      // Only placement and side: the missing fields take their defaults.
      {"position fen 8/8/8/8/8/8/8/K1k5 b", "8/8/8/8/8/8/8/K1k5 b - - 0 1", 1},
      {"position startpos", Position::StartFen, 1},
      {"position startpos moves", Position::StartFen, 1},
      {"position startpos moves e2e5", Position::StartFen, 1},
  };
  for (const Case& c : cases) {
    run({c.command});
    EXPECT_EQ(fen(), c.fen) << c.command;
    EXPECT_EQ(session.history->size(), c.records) << c.command;
    // The position points into the history and does not own its state, so the two must be replaced
    // together.
    EXPECT_EQ(session.position.state(), &session.history->back()) << c.command;
  }
}

TEST_F(Commands, PositionWithoutStartposOrFenChangesNothing) {
  run({"position startpos moves e2e4"});
  // An unchanged address shows that the history was not rebuilt; comparing the FEN alone would
  // miss a rebuild to an equal position.
  const PositionState* state = session.position.state();
  for (const char* command : {"position", "position moves e7e5", "position Startpos"}) {
    EXPECT_EQ(run({command}), "") << command;
    EXPECT_EQ(session.position.state(), state) << command;
    EXPECT_EQ(session.history->size(), 2u) << command;
  }
}

// Each record points to the one before it, so records must not move as the history grows; a
// container that reallocates would leave these pointers dangling. Sixteen knight moves and the
// starting position make 17 records.
TEST_F(Commands, HistoryRecordsStayInPlaceAndStartZeroed) {
  run({"position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8"});
  ASSERT_EQ(session.history->size(), 17u);
  const PositionState* st = session.position.state();
  // Goes from the newest record to the oldest, following the previous pointers alongside the
  // container; the two must agree at each step, and each record must be aligned to 64 bytes.
  for (auto it = session.history->rbegin(); it != session.history->rend(); ++it) {
    EXPECT_EQ(st, &*it);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(st) % 64, 0u);
    st = st->previous;
  }
  // A new record is zero-filled before a move writes into it.
  session.history->emplace_back();
  // Read as raw bytes so that padding and members without a check of their own are covered too.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&session.history->back());
  for (std::size_t i = 0; i < sizeof(PositionState); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

// Past the fifty-move window the rule decides the game: 200,000 plies of
// rook and king shuffles once kept 200,001 records (each with the
// network's sums) and every search scanned them all. The history stays
// bounded, the position and its clock are the game's, and play goes on.
TEST_F(Commands, ALongShufflingGameKeepsABoundedHistory) {
  std::string line = "position fen 4k3/8/8/8/8/8/8/R3K3 w - - 0 1 moves";
  for (int i = 0; i < 50000; ++i) line += " a1a2 e8d8 a2a1 d8e8";
  run({(line + " a1a7").c_str()});
  EXPECT_EQ(fen().substr(0, 26), "4k3/R7/8/8/8/8/8/4K3 b - -") << fen();
  EXPECT_GT(session.position.halfmove_clock(), FiftyMoveRulePlies);
  EXPECT_EQ(game_end(session.position), Termination::FiftyMoveRule);
  EXPECT_LE(session.history->size(), CommandSession::MaxRecordsPastFiftyMoves);
  EXPECT_EQ(session.position.state(), &session.history->back());

  // The FEN reader takes a clock far past the window.
  run({"position fen 4k3/8/8/8/8/8/8/R3K3 w - - 150000 75001 moves a1a2"});
  EXPECT_EQ(fen().substr(0, 26), "4k3/8/8/8/8/8/R7/4K3 b - -") << fen();
  EXPECT_GT(session.position.halfmove_clock(), FiftyMoveRulePlies);
  EXPECT_EQ(session.history->size(), 2u);
}

// The position takes the option over when "position" runs, so the new value is followed by a new
// position before chess960() is checked.
TEST_F(Commands, Chess960OptionSelectsCastlingNotation) {
  const char* fen = "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1";
  run({"setoption name UCI_Chess960 value true"});
  // The joined string is a temporary that lives until run() returns, which is long enough for the
  // pointer passed in.
  run({(std::string("position fen ") + fen + " moves g2g3").c_str()});
  EXPECT_TRUE(session.position.chess960());
  EXPECT_EQ(session.history->size(), 2u);
  run({"setoption name UCI_Chess960 value false", "position startpos"});
  EXPECT_FALSE(session.position.chess960());
}

TEST_F(Commands, UnsafeFenIsRejectedAndTheGameStays) {
  const char* unsafe = "8/8/8/8/8/8/8/KK1k4 w - - 0 1";  // two white kings
  std::string reason = fen_problem(unsafe, false);
  ASSERT_FALSE(reason.empty()) << "the board accepts " << unsafe;
  run({"position startpos moves e2e4"});
  const PositionState* state = session.position.state();
  EXPECT_EQ(run({(std::string("position fen ") + unsafe + " moves a1a2").c_str()}), "info string " + reason + "\n");
  EXPECT_EQ(session.position.state(), state);
  EXPECT_EQ(session.history->size(), 2u);
  EXPECT_EQ(fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
}

// Text from a terminal or a GUI can hold any byte: a NUL in the placement
// is no piece, and the position it leaves counts its moves as usual.
TEST_F(Commands, NulByteInFenIsNotAPiece) {
  std::string line = "position fen 4k3/8/8/8/8/8/8/4K2";
  line += '\0';
  line += " w - - 0 1";
  test::CapturedOutput out;
  uci.execute_command(line);
  EXPECT_EQ(fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_NE(run({"go perft 2"}).find("Nodes searched: 25\n"), std::string::npos);
}

// Takes the words after "go" and starts no search. The parser also reports through ponder and may
// print a line for a value it skips.
SearchLimits parse(const Position& pos, const std::string& rest, bool& ponder) {
  std::istringstream is(rest);
  return parse_go_limits(pos, is, ponder);
}

TEST_F(Commands, GoReadsEveryLimit) {
  // Starts as true to show that the parser clears it when the word "ponder" is absent.
  bool ponder = true;
  SearchLimits l = parse(session.position,
                         "wtime 1000 btime -5 winc 10 binc 20 movetime 300 nodes 9000000000 movestogo 40 depth 12 "
                         "mate 3 perft 4 infinite junk",
                         ponder);
  EXPECT_FALSE(ponder);
  EXPECT_EQ(l.clock_time[White], 1000);
  EXPECT_EQ(l.clock_time[Black], -5);
  EXPECT_EQ(l.increment[White], 10);
  EXPECT_EQ(l.increment[Black], 20);
  EXPECT_EQ(l.move_time, 300);
  // Needs more than 32 bits, so a narrower type on the way would show here.
  EXPECT_EQ(l.node_limit, 9000000000);
  EXPECT_EQ(l.moves_to_go, 40);
  EXPECT_EQ(l.depth_limit, 12);
  EXPECT_EQ(l.mate_in, 3);
  EXPECT_EQ(l.perft_depth, 4);
  EXPECT_EQ(l.infinite, 1);
  EXPECT_GT(l.start_time, 0);
  EXPECT_EQ(l.nodes_as_time, 0);
  EXPECT_TRUE(l.search_moves.empty());
  parse(session.position, "ponder", ponder);
  EXPECT_TRUE(ponder);
}

// A value that cannot be read is skipped with a line that says so; the
// rest of the command still counts, so that a clock after it is not lost.
TEST_F(Commands, GoSkipsValuesItCannotRead) {
  // Expected values for the limits a line may set; a limit skipped or not given stays 0. A word
  // counts as a number only if the whole of it can be read: "12abc" is refused rather than cut to
  // 12, while "1000.5" is accepted and gives 1000.
  struct Case {
    const char* rest;
    std::int64_t wtime, btime, winc;
    int depth;
    const char* said;
  } cases[] = {
      {"wtime 1000 btime x winc 10", 1000, 0, 10, 0, "info string ignoring btime value x: not a number\n"},
      {"wtime 99999999999999999999 btime 1000", 0, 1000, 0, 0,
       "info string ignoring wtime value 99999999999999999999: out of range\n"},
      {"wtime abc btime 1000 winc 10", 0, 1000, 10, 0, "info string ignoring wtime value abc: not a number\n"},
      {"depth 3000000000 wtime 5", 5, 0, 0, 0, "info string ignoring depth value 3000000000: out of range\n"},
      {"wtime 12abc depth 4", 0, 0, 0, 4, "info string ignoring wtime value 12abc: not a number\n"},
      // A missing value takes no word: the next limit is read as one.
      {"wtime depth 6", 0, 0, 0, 6, "info string ignoring wtime: no value\n"},
      {"depth", 0, 0, 0, 0, "info string ignoring depth: no value\n"},
      // What a number may look like.
      {"wtime +300 btime -20 winc 1000.5 depth 07", 300, -20, 1000, 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    bool ponder = false;
    test::CapturedOutput out;
    SearchLimits l = parse(session.position, c.rest, ponder);
    EXPECT_EQ(out.text(), c.said);
    EXPECT_EQ(l.clock_time[White], c.wtime);
    EXPECT_EQ(l.clock_time[Black], c.btime);
    EXPECT_EQ(l.increment[White], c.winc);
    EXPECT_EQ(l.depth_limit, c.depth);
  }
}

// Clocks given as 0 are a clock that has run out, not a search without one.
TEST_F(Commands, ZeroClocksGivenAreAClock) {
  bool ponder = false;
  // What counts is that a time was given, not that it is above 0. An increment alone is no clock,
  // nor is a time whose value could not be read.
  EXPECT_TRUE(parse(session.position, "wtime 0 btime 0 winc 100 binc 100", ponder).uses_clock());
  EXPECT_TRUE(parse(session.position, "btime 0", ponder).uses_clock());
  EXPECT_FALSE(parse(session.position, "winc 100 binc 100 depth 5", ponder).uses_clock());
  // Takes the line about the skipped value, which would otherwise land in the test's own output.
  test::CapturedOutput out;
  EXPECT_FALSE(parse(session.position, "wtime x", ponder).uses_clock());
}

// "searchmoves" takes the rest of the line, so "depth 3" after it is read as two more words that
// are no moves and the depth limit stays 0. Other limits must come before it. Illegal and
// unreadable words are dropped and the order of the rest is kept.
TEST_F(Commands, SearchmovesKeepsTheLegalMovesOfTheRemainingWords) {
  bool ponder = false;
  SearchLimits l = parse(session.position, "searchmoves e2e4 e2e5 zz d2d4 depth 3", ponder);
  ASSERT_EQ(l.search_moves.size(), 2u);
  EXPECT_EQ(l.search_moves[0], move_from_text(session.position, "e2e4"));
  EXPECT_EQ(l.search_moves[1], move_from_text(session.position, "d2d4"));
  // Without this, the comparisons above would also pass if both sides had failed to read the move.
  EXPECT_NE(l.search_moves[0], NoMove);
  EXPECT_EQ(l.depth_limit, 0);
  // None legal: no restriction, every move is searched.
  EXPECT_TRUE(parse(session.position, "movetime 100 searchmoves e2e5 zz", ponder).search_moves.empty());
}

TEST_F(Commands, GoPerftPrintsEachRootMoveThenTheTotal) {
  std::string text = run({"go perft 1"});
  std::istringstream is(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(is, line);) lines.push_back(line);
  // Twenty root moves, then a blank line, the total and another blank line.
  ASSERT_EQ(lines.size(), 20u + 3u);
  EXPECT_EQ(lines[0], "a2a3: 1");
  EXPECT_EQ(lines[19], "g1h3: 1");
  EXPECT_EQ(text.substr(text.find("\n\n")), "\n\nNodes searched: 20\n\n");

  text = run({"go perft 3"});
  EXPECT_NE(text.find("a2a3: 380\n"), std::string::npos);
  // The ending is 24 characters long: two newlines, the 20 of "Nodes searched: 8902" and two more
  // newlines.
  EXPECT_EQ(text.substr(text.size() - 24), "\n\nNodes searched: 8902\n\n");
}

// Depths with no move paths to count never start a search.
TEST_F(Commands, PerftDepthZeroCountsTheRootAndOthersAreRefused) {
  // At depth 0 the root itself is the one node counted, and no root moves are listed.
  EXPECT_EQ(run({"go perft 0"}), "\nNodes searched: 1\n\n");
  EXPECT_EQ(run({"go perft -3"}), "info string perft depth -3 out of range (0 to 246)\n");
  // 246 is the greatest depth allowed, so 247 is the first one refused above it.
  EXPECT_EQ(run({"go perft 247"}), "info string perft depth 247 out of range (0 to 246)\n");
  // A depth that cannot be read is refused as well, never taken for a search.
  EXPECT_EQ(run({"go perft x"}), "info string perft depth x out of range (0 to 246)\n");
  EXPECT_EQ(run({"go perft 99999999999"}), "info string perft depth 99999999999 out of range (0 to 246)\n");
  EXPECT_EQ(run({"go perft"}), "info string perft needs a depth (0 to 246)\n");
  // As with other limits, a missing value takes no word: "depth" is seen as the next limit, so
  // perft has no depth. The "depth 3" that follows does not start a search either.
  EXPECT_EQ(run({"go perft depth 3"}), "info string perft needs a depth (0 to 246)\n");
}

// Black is checkmated, so there is no root move to list and the total is 0 at any depth from 1 up;
// depth 0 would still count the root.
TEST_F(Commands, PerftWithoutLegalMovesPrintsOnlyTheTotal) {
  run({"position fen 7k/5QQ1/8/8/8/8/8/K7 b - - 0 1"});
  EXPECT_EQ(run({"go perft 1"}), "\nNodes searched: 0\n\n");
  EXPECT_EQ(run({"go perft 3"}), "\nNodes searched: 0\n\n");
}

// In Chess960 castling is written as the king moving onto its own rook, e1h1; in standard chess as
// the king's real step of two squares, e1g1. The position is set up again after the change of
// option so that it takes the new notation.
TEST_F(Commands, GoPerftUsesChess960CastlingText) {
  run({"setoption name UCI_Chess960 value true", "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1"});
  EXPECT_NE(run({"go perft 1"}).find("e1h1: 1\n"), std::string::npos);
  run({"setoption name UCI_Chess960 value false", "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1"});
  EXPECT_NE(run({"go perft 1"}).find("e1g1: 1\n"), std::string::npos);
}

// A castling right that standard chess cannot have would be written as a
// king move a GUI reads as a plain king step: each root move's text must be
// its own.
TEST_F(Commands, StandardChessMoveTextsAreDistinct) {
  // The first two have a castling right with the king off the e-file. Castling from f1 would be
  // written f1g1, the same as the plain king step. The third has ordinary rights for both sides.
  for (const char* fen : {"3k4/8/1P2Q3/8/8/8/P7/RK6 w Q - 0 1", "4k3/8/8/8/8/8/8/5K1R w K - 0 1",
                          "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"}) {
    SCOPED_TRACE(fen);
    run({(std::string("position fen ") + fen).c_str()});
    // Depth 1 gives each move the count 1, so two lines are equal exactly when their move texts
    // are.
    std::istringstream is(run({"go perft 1"}));
    std::set<std::string> texts;
    std::size_t moves = 0;
    for (std::string line; std::getline(is, line);)
      if (line.find(": ") != std::string::npos) ++moves, texts.insert(line);
    // Keeps the comparison below from passing on an output without any moves; the set drops
    // repeated lines, so a shared text makes it smaller than the count.
    EXPECT_GT(moves, 0u);
    EXPECT_EQ(texts.size(), moves);
  }
}

}  // namespace
}  // namespace marvolt
