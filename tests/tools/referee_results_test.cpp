// The referee's results with their reasons, the tally and its JSON summary,
// the PGN checks and the command line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "referee/game_check.h"
#include "referee/result.h"
#include "referee/settings.h"
#include "referee/tally.h"

namespace marvolt::referee {
namespace {

// Takes each ending to its name and back. The list holds the ply limit, five endings by the rules
// and every kind in AllFaultKinds, so a fault kind added there without a readable name, or with
// the name of another ending, fails here.
TEST(RefereeResult, EndingNamesReadBack) {
  std::vector<Ending> endings = {Ending::ply_limit()};
  for (Termination t : {Termination::Checkmate, Termination::Stalemate, Termination::InsufficientMaterial,
                        Termination::FiftyMoveRule, Termination::ThreefoldRepetition})
    endings.push_back(Ending::by_rules(t));
  for (FaultKind k : AllFaultKinds) endings.push_back(Ending::by_fault(k));
  for (const Ending& e : endings) {
    // The answer is optional, so the assertion below has to stop the test before an empty one is
    // dereferenced.
    const std::optional<Ending> back = Ending::from_name(e.name());
    ASSERT_TRUE(back) << e.name();
    EXPECT_EQ(*back, e) << e.name();
  }
  // Other programs' words are not ours.
  EXPECT_FALSE(Ending::from_name("normal"));
  // An empty name gives no ending at all, not some default one.
  EXPECT_FALSE(Ending::from_name(""));
}

// The colour given to by_rules is the side that is mated, so checkmate with White means Black
// wins; for the draws it has no bearing on the outcome. In lost_by the colour is the side at
// fault, which loses whatever the kind of fault, and the detail joins the kind, the colour and the
// message.
TEST(RefereeResult, OutcomesOfEachEnding) {
  struct Case {
    GameResult result;
    Outcome outcome;
    const char* detail;
  } cases[] = {
      {GameResult::by_rules(Termination::Checkmate, White), Outcome::BlackWins, "checkmate"},
      {GameResult::by_rules(Termination::Checkmate, Black), Outcome::WhiteWins, "checkmate"},
      {GameResult::by_rules(Termination::Stalemate, White), Outcome::Draw, "stalemate"},
      {GameResult::by_rules(Termination::ThreefoldRepetition, Black), Outcome::Draw, "threefold repetition"},
      {GameResult::ply_limit(500), Outcome::Draw, "adjudicated draw after 500 plies"},
      {GameResult::lost_by(White, FaultKind::Hang, "no answer"), Outcome::BlackWins, "hang by White: no answer"},
      {GameResult::lost_by(Black, FaultKind::IllegalMove, "a1a1"), Outcome::WhiteWins, "illegal move by Black: a1a1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.outcome, c.outcome) << c.detail;
    EXPECT_EQ(c.result.detail, c.detail);
  }
  // The three finished outcomes survive the way through their PGN result text. The PGN mark for an
  // unfinished game, "*", has to read as no outcome, so that it cannot be taken for a draw.
  for (Outcome o : {Outcome::WhiteWins, Outcome::BlackWins, Outcome::Draw})
    EXPECT_EQ(outcome_from_text(result_text(o)), o);
  EXPECT_FALSE(outcome_from_text("*"));
  // The second argument says whether the first engine had White: the same White win is worth 2 to
  // it as White and 0 as Black, and a draw is worth 1 from either side. Counting in half points
  // keeps the score of a pair a whole number from 0 to 4.
  EXPECT_EQ(first_engine_half_points(Outcome::WhiteWins, true), 2);
  EXPECT_EQ(first_engine_half_points(Outcome::WhiteWins, false), 0);
  EXPECT_EQ(first_engine_half_points(Outcome::Draw, false), 1);
}

// Builds a record with just the parts these tests need, a result and its faults; the other fields
// keep their defaults. A fault names the engine by index, 0 for the first and 1 for the second,
// while a result names a colour, so the caller must keep the two in step.
GameRecord record(GameResult result, std::vector<Fault> faults = {}) {
  GameRecord r;
  r.result = std::move(result);
  r.faults = std::move(faults);
  return r;
}

// Adds four games that make two pairs. The call returns false for the first game of an opening and
// true for the one that completes its pair. The game index counts from 0 and the flag after the
// opening tells whether the first engine plays White.
TEST(RefereeTally, PairsFaultsAndEndings) {
  Tally t;
  // Opening 0: the first engine wins as White and draws as Black.
  EXPECT_FALSE(t.add(record(GameResult::by_rules(Termination::Checkmate, Black)), 0, 0, true, true));
  EXPECT_TRUE(t.add(record(GameResult::ply_limit(500)), 1, 0, false, true));
  // Opening 1: it crashes as White; the other game has a protocol fault of the second engine.
  EXPECT_FALSE(
      t.add(record(GameResult::lost_by(White, FaultKind::Crash, "signal 11"), {{0, FaultKind::Crash, "signal 11"}}), 2,
            1, true, true));
  // The second engine's fault did not decide this game: it is counted as a protocol fault, yet the
  // game still scores as a stalemate, one half point to each side.
  EXPECT_TRUE(
      t.add(record(GameResult::by_rules(Termination::Stalemate, White), {{1, FaultKind::Protocol, "bestmove \"x\""}}),
            3, 1, false, true));
  EXPECT_EQ(t.played, 4);
  // The order is wins, draws, losses, seen from the first engine: the mate, then the ply limit and
  // the stalemate, then the crash.
  EXPECT_EQ(t.wdl[0], 1);
  EXPECT_EQ(t.wdl[1], 2);
  EXPECT_EQ(t.wdl[2], 1);
  // The slot is the first engine's half points over the pair. Opening 0 gives 2 + 1 = 3 and
  // opening 1 gives 0 + 1 = 1, so slots 3 and 1 hold one pair each.
  EXPECT_EQ(t.pairs, (std::array<int, 5>{0, 1, 0, 1, 0}));  // 1/2 and 3/2 points
  EXPECT_EQ(t.completed_pairs(), 2);
  EXPECT_EQ(t.fault_total(0), 1);
  EXPECT_EQ(t.fault_total(1), 1);
  // The keys are the bare names of the endings, without the details of one game: the ply limit
  // counts under "adjudicated draw", not under "adjudicated draw after 500 plies".
  EXPECT_EQ(t.endings.at("checkmate"), 1);
  EXPECT_EQ(t.endings.at("crash"), 1);
  EXPECT_EQ(t.endings.at("adjudicated draw"), 1);
  ASSERT_EQ(t.fault_lines.size(), 2u);
  // The game was added with index 2, and the line counts from one, so it reads game 3.
  EXPECT_EQ(t.fault_lines[0], "game 3: first engine: crash: signal 11");
  // What the engine wrote, whole (past a NUL) and as text.
  EXPECT_EQ(fault_line(0, {1, FaultKind::Protocol, std::string("a\0b\xFF", 4)}),
            "game 1: second engine: protocol: a b\xEF\xBF\xBD");
  // The counts belong to one engine: the crash was the first engine's, so it shows as 0 here.
  // Formatting a fault line above added nothing to the tally, which is why the protocol faults
  // stay at 1.
  EXPECT_EQ(fault_counts(t, 1), "illegal moves 0, time forfeits 0, crashes 0, hangs 0, protocol faults 1");

  Settings s;
  s.games = 4;
  const std::string json = summary_json(t, s, {});
  // Looks for fragments instead of comparing the whole text, so further fields do not break the
  // test. The quotes around x came from the engine and must arrive escaped, or the summary would
  // not be valid JSON.
  for (const char* part : {"\"games\": 4,", "\"requested\": 4,", "\"wdl\": [1, 2, 1]", "\"pairs\": [0, 1, 0, 1, 0]",
                           "\"first\": {\"illegal moves\": 0, \"time forfeits\": 0, \"crashes\": 1, \"hangs\": 0, "
                           "\"protocol faults\": 0}",
                           "\"game 4: second engine: protocol: bestmove \\\"x\\\"\"", "\"model\": \"pentanomial\""})
    EXPECT_NE(json.find(part), std::string::npos) << part << " in\n" << json;
  // Without a sequential test in the settings the summary must not mention one anywhere.
  EXPECT_EQ(json.find("sprt"), std::string::npos);
}

TEST(RefereeTally, SummaryOfASweepAndOfATest) {
  Tally t;
  t.add(record(GameResult::by_rules(Termination::Checkmate, Black)), 0, 0, true, true);
  // White is mated while the first engine has Black, so this is its second win and the pair scores
  // 2 + 2 = 4 half points.
  t.add(record(GameResult::by_rules(Termination::Checkmate, White)), 1, 0, false, true);
  Settings s;
  s.games = 2;
  s.sprt_on = true;
  // The state of the test is handed in ready made, so the accepted hypothesis checked below comes
  // from this argument and not from the two games.
  const std::string json = summary_json(t, s, {SprtResult::AcceptH1, 1, 3.0});
  // Every game won: the estimate has no finite value, which JSON cannot hold.
  EXPECT_NE(json.find("\"elo\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"accepted\": \"H1\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"fault_lines\": [],"), std::string::npos) << json;
}

TEST(RefereePgnCheck, FaultsOfGameRecords) {
  // The tags that stay the same in every case. Result is left out because each case sets its own,
  // and one case below skips these tags altogether to get a missing Site.
  const std::string tags = "[Event \"t\"]\n[Site \"?\"]\n[Date \"?\"]\n[Round \"1\"]\n[White \"a\"]\n[Black \"b\"]\n";
  // Extra tags must bring their own line ends, since the newline added after them is the blank
  // line that parts the tags from the movetext.
  auto game = [&](const std::string& result, const std::string& more_tags, const std::string& movetext) {
    return tags + "[Result \"" + result + "\"]\n" + more_tags + "\n" + movetext + "\n\n";
  };
  const std::string mate = "1. f3 e5 2. g4 Qh4# 0-1";
  // Each side has a king and a bishop, and both bishops stand on light squares (d7 and f3), so the
  // game is drawn before a move is made. Any move from here comes after the end, hence the message
  // about Kc3 at ply 1.
  const std::string dead_fen = "[SetUp \"1\"]\n[FEN \"8/3b4/4k3/8/8/3K1B2/8/8 w - - 0 70\"]\n";
  // Each case sets the Result tag, the end of the movetext, the Termination tag and the board
  // against each other. Plies count half moves from one: in "1. e4 e5 2. Ke3" the king move is ply
  // 3. A loss by time forfeit is accepted on an unfinished board, but a crash with a drawn result
  // is not.
  struct Case {
    std::string pgn;
    const char* fault;  // the start of the message, "" for none
  } cases[] = {
      {game("0-1", "", mate), ""},
      {game("0-1", "[Termination \"checkmate\"]\n", mate), ""},
      {game("1-0", "", "1. f3 e5 2. g4 Qh4# 1-0"), "the board says 0-1 by checkmate"},
      {game("1/2-1/2", "[Termination \"checkmate\"]\n", "1. e4 e5 1/2-1/2"), "the Termination tag says checkmate"},
      {game("1/2-1/2", "[Termination \"adjudicated draw\"]\n", "1. e4 e5 1/2-1/2"), ""},
      {game("1-0", "[Termination \"adjudicated draw\"]\n", "1. e4 e5 1-0"), "an adjudicated draw with the result"},
      {game("0-1", "[Termination \"time forfeit\"]\n", "1. e4 e5 0-1"), ""},
      {game("1/2-1/2", "[Termination \"crash\"]\n", "1. e4 e5 1/2-1/2"), "a game lost by crash"},
      {game("1/2-1/2", "[Termination \"normal\"]\n", "1. e4 e5 1/2-1/2"), ""},  // not the referee's word
      {game("1/2-1/2", dead_fen + "[Termination \"insufficient material\"]\n", "1/2-1/2"), ""},
      {game("1/2-1/2", dead_fen, "70. Kc3 1/2-1/2"), "move Kc3 at ply 1 after the game ended by insufficient"},
      {game("1-0", dead_fen, "1-0"), "the board says 1/2-1/2 by insufficient material"},
      {game("1-0", "", "1. e4 e5 2. Ke3 1-0"), "illegal or unreadable move Ke3 at ply 3"},
      {game("1-0", "", "1. e4 e5 1-0 2. Nf3"), "moves after the result"},
      {game("1-0", "", "1. e4 e5 0-1"), "the movetext ends in 0-1, the Result tag says 1-0"},
      {"[Event \"t\"]\n[Result \"*\"]\n\n*\n", "no Site tag"},
      // FEN tags that no game can start from.
      {game("1-0", "[SetUp \"1\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n", "1-0"), "the FEN tag: "},
      {game("1-0", "[SetUp \"1\"]\n[FEN \"4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1\"]\n", "1-0"), "the FEN tag: "},
      {game("1-0", "[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/8/4KK2 w - - 0 1\"]\n", "1-0"), "the FEN tag: "},
      {game("1-0", "[SetUp \"1\"]\n[FEN \"\"]\n", "1-0"), "the FEN tag: "},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.pgn);
    const std::vector<PgnRecord> games = read_pgn(in);
    // Even the records with an impossible FEN have to be read as one game, because finding the
    // fault is left to check_game.
    ASSERT_EQ(games.size(), 1u) << c.pgn;
    const std::string fault = check_game(games[0]);
    // An empty prefix matches any message, so the cases without a fault need an exact comparison;
    // the others only have to start with the expected words.
    if (!*c.fault) EXPECT_EQ(fault, "") << c.pgn;
    else EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault << "\n" << c.pgn;
  }
}

TEST(RefereePgnCheck, GamesFollowEachOther) {
  // The second game's tag lines end in CR LF, as does the blank line after them. That line must
  // still end the tags, and the Round value must come out as plain 2 with no carriage return.
  std::istringstream in("[Event \"a\"]\n[Round \"1\"]\n\n1. e4 *\n\n[Event \"b\"]\n[Round \"2\"]\r\n\r\n1. d4 *\n");
  const std::vector<PgnRecord> games = read_pgn(in);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[1].tags.at("Round"), "2");
  EXPECT_EQ(games[1].movetext, "1. d4 *\n");
}

TEST(RefereeSettings, CommandLines) {
  // Covers the edges of the values: zero, negative numbers, trailing letters, an empty text,
  // numbers too large, and inf and nan, which floating-point parsers commonly accept. The largest
  // unsigned 64-bit number is still a good seed, while a seed of -1 must not wrap around to it.
  struct Case {
    std::vector<std::string> arguments;
    const char* error;  // the start of the message, "" for none
  } cases[] = {
      {{"--first", "a", "--second", "b", "--summary-json", "s.json"}, ""},
      {{"--first", "a", "--second", "b", "--skip", "3"}, "--skip must be even"},
      {{"--first", "a", "--second", "b", "--sprt", "0"}, "--sprt needs ELO0 ELO1"},
      {{"--first", "a", "--second", "b", "--sprt", "5", "0"}, "--sprt needs ELO0 < ELO1"},
      {{"--first", "a", "--second", "b", "--bogus", "1"}, "unknown argument --bogus"},
      {{"--first", "a", "--second"}, "missing value for --second"},
      {{"--first", "a"}, "usage: referee"},
      // Every value that is not what its flag takes is named, none thrown.
      {{"--first", "a", "--second", "b", "--games", "abc"}, "--games needs a number of games from 1 to"},
      {{"--first", "a", "--second", "b", "--games", "12x"}, "--games needs"},
      {{"--first", "a", "--second", "b", "--games", "0"}, "--games needs"},
      {{"--first", "a", "--second", "b", "--games", "99999999999"}, "--games needs"},
      {{"--first", "a", "--second", "b", "--skip", "-2"}, "--skip needs"},
      {{"--first", "a", "--second", "b", "--concurrency", "0"}, "--concurrency needs"},
      {{"--first", "a", "--second", "b", "--nodes", "1e6"}, "--nodes needs"},
      {{"--first", "a", "--second", "b", "--max-plies", ""}, "--max-plies needs"},
      {{"--first", "a", "--second", "b", "--hang-grace", "-1"}, "--hang-grace needs milliseconds"},
      {{"--first", "a", "--second", "b", "--time-margin", "1.5"}, "--time-margin needs"},
      {{"--first", "a", "--second", "b", "--referee-nice", "-21"}, "--referee-nice needs a nice value from -20 to 19"},
      {{"--first", "a", "--second", "b", "--progress", "0"}, "--progress needs"},
      {{"--first", "a", "--second", "b", "--seed", "-1"}, "--seed needs a number"},
      {{"--first", "a", "--second", "b", "--seed", "seven"}, "--seed needs a number"},
      {{"--first", "a", "--second", "b", "--first-side", "black"}, "--first-side takes only \"white\""},
      {{"--first", "a", "--second", "b", "--tc", "abc"}, "--tc needs BASE or BASE+INC"},
      {{"--first", "a", "--second", "b", "--tc", "10+"}, "--tc needs"},
      {{"--first", "a", "--second", "b", "--tc", "0+1"}, "--tc needs"},
      {{"--first", "a", "--second", "b", "--tc", "-5"}, "--tc needs"},
      {{"--first", "a", "--second", "b", "--tc", "inf"}, "--tc needs"},
      {{"--first", "a", "--second", "b", "--sprt", "0", "nan"}, "--sprt needs ELO0 ELO1"},
      {{"--first", "a", "--second", "b", "--tc", "10+0.1", "--games", "4", "--seed", "18446744073709551615"}, ""},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so that no value set by an earlier command line can hide an
    // error in this one.
    Settings s;
    const std::string error = parse_arguments(c.arguments, s);
    if (!*c.error) EXPECT_EQ(error, "") << c.arguments.size();
    else EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  Settings s;
  ASSERT_EQ(parse_arguments({"--first", "a", "--second", "b", "--option", "Hash=16", "--summary-json", "s.json"}, s),
            "");
  EXPECT_EQ(s.summary_path, "s.json");
  // Parses into the same settings a second time. This command line has no --option, so the Hash=16
  // in the engine name checked below is carried over from the first call.
  ASSERT_EQ(parse_arguments({"--first", "a", "--second", "b", "--tc", "2.5+0.05", "--nodes", "0"}, s), "");
  // The time control is written in seconds and kept in milliseconds: 2.5 becomes 2500 and 0.05
  // becomes 50.
  EXPECT_EQ(s.base_ms, 2500);
  EXPECT_EQ(s.increment_ms, 50);
  EXPECT_EQ(s.engines[1].name, "b (Hash=16)");
  // Neither command line names any openings, yet the list must not be left empty.
  EXPECT_FALSE(s.openings.empty());
}

}  // namespace
}  // namespace marvolt::referee
