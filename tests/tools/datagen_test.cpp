// The self-play data generator: its game rules and openings, and whole runs
// of the built program into a temporary file whose every line is checked
// against the engine's own board code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "datagen/game_rules.h"
#include "datagen/openings.h"
#include "game_support.h"
#include "games/game_file.h"

namespace marvolt::datagen {
namespace {

using History = std::deque<PositionState>;
using test::Game;

// The board decides when the game is over (tests/board/game_end_test.cpp);
// here only how its end becomes a result.
TEST(DatagenRules, BoardOutcomes) {
  struct Case {
    const char* fen;
    Outcome expected;
  } cases[] = {
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 60", Outcome::WhiteWins},
      {"6rk/8/8/8/8/8/5PPP/4r1K1 w - - 0 40", Outcome::BlackWins},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 60", Outcome::Draw},     // stalemate
      {"8/3b4/4k3/8/8/3K1B2/8/8 w - - 0 70", Outcome::Draw},  // bishops on one colour
      {"8/8/4k3/8/8/3K4/8/R7 w - - 100 90", Outcome::Draw},   // fifty moves
      {"8/8/4k3/8/8/3KNN2/8/8 w - - 0 70", Outcome::None},
  };
  for (const Case& c : cases) EXPECT_EQ(board_outcome(Game(c.fen).pos), c.expected) << c.fen;
}

TEST(DatagenRules, KeptPositions) {
  struct Case {
    const char* fen;
    const char* move;
    ReportedScore score;
    bool kept;
  } cases[] = {
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9", "f1b5", {20, false}, true},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 8", "f1b5", {20, false}, false},  // ply 14
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 8", "g8f6", {20, false}, false},  // ply 15
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9", "f3e5", {20, false}, false},  // capture
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9", "f1b5", {3000, false}, true},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9", "f1b5", {-3001, false}, false},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9", "f1b5", {100000, true}, false},
      {"rnb1kbnr/pppp1ppp/8/4p3/5P1q/6P1/PPPPP2P/RNBQKBNR w KQkq - 1 9", "g3h4", {20, false}, false},  // in check
      {"8/4P1k1/8/8/8/8/6K1/8 w - - 0 50", "e7e8q", {900, false}, false},                              // promotion
      {"8/4P1k1/8/8/8/8/6K1/8 w - - 0 50", "g2f3", {900, false}, true},
      {"r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 10", "e1g1", {0, false}, true},  // castling
  };
  for (const Case& c : cases) {
    Game b(c.fen);
    Move m = move_from_text(b.pos, c.move);
    ASSERT_NE(m, NoMove) << c.fen << " " << c.move;
    EXPECT_EQ(keep_position(b.pos, m, c.score), c.kept) << c.fen << " " << c.move;
  }
}

TEST(DatagenRules, ScoresInUciCentipawns) {
  EXPECT_EQ(reported_score(0).cp, 0);
  EXPECT_EQ(reported_score(208).cp, 100);
  EXPECT_EQ(reported_score(-415).cp, -199);  // truncated toward zero
  EXPECT_FALSE(reported_score(MateThreshold - 1).mate);
  ReportedScore win = reported_score(MateValue - 3), loss = reported_score(-MateValue + 2);
  EXPECT_TRUE(win.mate && loss.mate);
  EXPECT_GE(win.cp, WinScore);
  EXPECT_LE(loss.cp, -WinScore);
  EXPECT_LE(reported_score(-MateValue).cp, -WinScore);  // mated at the root
}

// Scores are given per move from the side to move's view, White moving first.
Outcome adjudicate(const std::vector<int>& scores, int first_ply, int& moves) {
  Adjudicator a;
  moves = 0;
  for (int cp : scores) {
    int ply = first_ply + moves++;
    Outcome o = a.record({cp, false}, ply % 2 ? Black : White, ply);
    if (o != Outcome::None) return o;
  }
  return Outcome::None;
}

TEST(DatagenRules, Adjudication) {
  struct Case {
    std::vector<int> scores;
    int first_ply;
    Outcome expected;
    int moves;  // searches up to the verdict
  } cases[] = {
      {{1500, -1500, 1600, -2000, 1500, -1500}, 40, Outcome::WhiteWins, 6},
      {{-1500, 1500, -1600, 2000, -1500, 1500}, 40, Outcome::BlackWins, 6},
      {{1500, -1500, 1600, -2000, 1499, -1500, 1500, -1500, 1500, -1500}, 40, Outcome::None, 10},
      {{1500, -1500, 1600, -2000, 1499, -1500, 1500, -1500, 1500, -1500, 1500}, 40, Outcome::WhiteWins, 11},
      {{1500, 1500, 1500, 1500, 1500, 1500}, 40, Outcome::None, 6},  // the sides alternate
      {std::vector<int>(12, 8), 80, Outcome::Draw, 12},
      {std::vector<int>(12, -8), 80, Outcome::Draw, 12},
      {std::vector<int>(12, 8), 79, Outcome::None, 12},  // the first is before ply 80
      {std::vector<int>(13, 8), 79, Outcome::Draw, 13},
      {{0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100, Outcome::None, 16},
      {{0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100, Outcome::Draw, 18},
  };
  for (const Case& c : cases) {
    int moves = 0;
    EXPECT_EQ(adjudicate(c.scores, c.first_ply, moves), c.expected) << c.scores.size() << " from " << c.first_ply;
    EXPECT_EQ(moves, c.moves);
  }
}

TEST(DatagenOpenings, BalancedLinesAreLegalAndDistinct) {
  std::set<std::string> finals;
  for (std::size_t i = 0; i < BalancedLineCount; ++i) {
    Game b(Position::StartFen);
    b.play(BalancedLines[i]);
    EXPECT_EQ(b.pos.game_ply(), 8) << BalancedLines[i];
    EXPECT_TRUE(finals.insert(b.pos.to_fen()).second) << "repeated: " << BalancedLines[i];
  }
}

TEST(DatagenOpenings, DrawnOpeningsVaryAndStayPlayable) {
  Xorshift64Star rng(12345);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    History history;
    Position pos;
    play_opening(pos, history, rng);
    EXPECT_GE(pos.game_ply(), 6);
    EXPECT_LE(pos.game_ply(), 12);
    EXPECT_EQ(history.size(), std::size_t(pos.game_ply()) + 1);
    EXPECT_GT(LegalMoveList(pos).size(), 0);
    seen.insert(pos.to_fen());
  }
  EXPECT_GT(seen.size(), 190u);
}

// With a Chess960 share, that share of the openings starts from the 960
// positions in Chess960 mode and the rest stay ordinary.
TEST(DatagenOpenings, Chess960ShareStartsFromShuffledBackRanks) {
  const HashKey standard_start = Game(Position::StartFen).pos.key();
  for (int percent : {0, 30, 100}) {
    Xorshift64Star rng(99);
    int chess960 = 0;
    std::set<HashKey> starts;
    for (int i = 0; i < 300; ++i) {
      History history;
      Position pos;
      play_opening(pos, history, rng, percent);
      ASSERT_GT(LegalMoveList(pos).size(), 0);
      ASSERT_EQ(history.size(), std::size_t(pos.game_ply()) + 1);
      if (!pos.chess960()) {
        EXPECT_GE(pos.game_ply(), 6);
        EXPECT_EQ(history.front().key, standard_start);
        continue;
      }
      ++chess960;
      EXPECT_GE(pos.game_ply(), 4);
      EXPECT_LE(pos.game_ply(), 8);
      starts.insert(history.front().key);
      // What datagen writes for it reads back in Chess960 mode unchanged.
      EXPECT_EQ(fen_problem(pos.to_fen(), true), "") << pos.to_fen();
      EXPECT_EQ(Game(pos.to_fen(), true).pos.to_fen(), pos.to_fen());
    }
    if (percent == 0) {
      EXPECT_EQ(chess960, 0);
    } else if (percent == 30) {
      EXPECT_GT(chess960, 60);
      EXPECT_LT(chess960, 120);
    } else {
      EXPECT_EQ(chess960, 300);
    }
    if (percent) {
      EXPECT_GT(starts.size(), std::size_t(chess960) * 8 / 10) << "the start positions should vary";
    }
  }
}

// ---- Runs of the program ----

struct RunResult {
  int status = -1;
  std::string out;  // standard output only
};

// `where`: the working directory, when not the test's own; `limits`: shell
// commands such as "ulimit -f 4" that set the run's limits.
RunResult run_datagen(const std::string& arguments, const std::string& where = "", const std::string& limits = "") {
  std::string command = std::string("'") + MARVOLT_DATAGEN + "' " + arguments + " 2>/dev/null";
  if (!where.empty()) command = "cd '" + where + "' && " + command;
  if (!limits.empty()) command = limits + "; " + command;
  RunResult r;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return r;
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream is(line);
  for (std::string part; std::getline(is, part, ';');) f.push_back(part);
  return f;
}

// The FEN's castling field: Chess960 positions with castling rights name
// the rooks' files there.
std::string castling_field(const std::string& line) {
  std::istringstream fen(line);
  std::string placement, side, castling;
  fen >> placement >> side >> castling;
  return castling;
}

// Every line: a legal FEN at ply 16 or later, side to move not in check,
// a score within ±3000, a result in {-1, 0, 1} and a legal quiet best move.
void check_line(const std::string& line) {
  std::vector<std::string> f = fields_of(line);
  ASSERT_EQ(f.size(), 4u) << line;
  const bool chess960 = castling_field(f[0]).find_first_not_of("KQkq-") != std::string::npos;
  ASSERT_EQ(fen_problem(f[0], chess960), "") << line;
  Game b(f[0], chess960);
  EXPECT_EQ(b.pos.to_fen(), f[0]);
  EXPECT_GE(b.pos.game_ply(), MinKeptPly) << line;
  EXPECT_FALSE(b.pos.checkers()) << line;
  std::size_t used = 0;
  int score = std::stoi(f[1], &used);
  EXPECT_EQ(used, f[1].size()) << line;
  EXPECT_LE(std::abs(score), MaxKeptScore) << line;
  EXPECT_TRUE(f[2] == "1" || f[2] == "0" || f[2] == "-1") << line;
  Move m = move_from_text(b.pos, f[3]);
  ASSERT_NE(m, NoMove) << line;
  EXPECT_FALSE(b.pos.is_capture_or_promotion(m)) << line;
}

class DatagenRun : public testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() / ("marvolt_datagen_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(file_);
  }
  void TearDown() override { std::filesystem::remove(file_); }
  std::string args(const std::string& more) const { return "--output '" + file_.string() + "' " + more; }
  std::filesystem::path file_;
};

TEST_F(DatagenRun, WritesValidLinesAndContinuesWithOtherGames) {
  RunResult first = run_datagen(args("--workers 2 --nodes 200 --hash 2 --seed 7 --positions 300"));
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "") << "nothing may reach standard output";
  std::vector<std::string> lines = read_lines(file_);
  ASSERT_GE(lines.size(), 300u);
  for (const std::string& line : lines) check_line(line);

  // The same seed into the same file: appended, and other games.
  RunResult second = run_datagen(args("--workers 1 --nodes 200 --hash 2 --seed 7 --positions 100"));
  ASSERT_EQ(second.status, 0);
  std::vector<std::string> all = read_lines(file_);
  ASSERT_GE(all.size(), lines.size() + 100);
  EXPECT_TRUE(std::equal(lines.begin(), lines.end(), all.begin()));
  std::set<std::string> earlier(lines.begin(), lines.end());
  std::size_t repeated = 0;
  for (std::size_t i = lines.size(); i < all.size(); ++i) {
    check_line(all[i]);
    repeated += earlier.count(all[i]);
  }
  EXPECT_LT(repeated, (all.size() - lines.size()) / 10);
}

TEST_F(DatagenRun, DepthLimitAndGameResultsAgreeWithinAGame) {
  RunResult r = run_datagen(args("--workers 1 --depth 2 --hash 1 --seed 3 --positions 150"));
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines = read_lines(file_);
  ASSERT_GE(lines.size(), 150u);
  // One worker: games follow each other whole. Within a game the result
  // seen from White never changes; a new game starts when the ply falls or
  // the number of pieces grows.
  int previous_ply = -1, previous_pieces = 0, white_result = 2;
  for (const std::string& line : lines) {
    check_line(line);
    std::vector<std::string> f = fields_of(line);
    Game b(f[0]);
    int result = std::stoi(f[2]) * (b.pos.side_to_move() == White ? 1 : -1);
    const int pieces = popcount(b.pos.pieces());
    if (b.pos.game_ply() <= previous_ply || pieces > previous_pieces) white_result = 2;
    if (white_result != 2) {
      EXPECT_EQ(result, white_result) << line;
    }
    white_result = result;
    previous_ply = b.pos.game_ply();
    previous_pieces = pieces;
  }
}

TEST_F(DatagenRun, Chess960GamesWriteValidLines) {
  RunResult r = run_datagen(args("--workers 2 --nodes 200 --hash 2 --seed 5 --chess960 100 --positions 200"));
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines = read_lines(file_);
  ASSERT_GE(lines.size(), 200u);
  std::size_t with_file_letters = 0;
  for (const std::string& line : lines) {
    check_line(line);
    with_file_letters += castling_field(line).find_first_of("ABCDEFGHabcdefgh") != std::string::npos;
  }
  EXPECT_GT(with_file_letters, lines.size() / 10);
}

// The same run into a ".mvg" file: whole games that replay to the text
// run's lines; a later run drops a cut-off game left at the end and
// refuses a file damaged otherwise.
TEST_F(DatagenRun, BinaryGamesReplayToTheTextRunsLines) {
  const std::string run = "--workers 1 --nodes 200 --hash 2 --seed 9 --chess960 50 --positions 150";
  const std::filesystem::path games_file = file_.string() + ".mvg";
  ASSERT_EQ(run_datagen(args(run)).status, 0);
  ASSERT_EQ(run_datagen("--output '" + games_file.string() + "' " + run).status, 0);
  auto replay = [&](std::string& text) {
    std::ifstream in(games_file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    games::GameReader reader(bytes.data(), bytes.size());
    const games::KeptVisitor write = [&](const Position& pos, const games::GameMove& m, int result) {
      text += games::kept_line(pos, m, result);
    };
    games::Game game;
    while (reader.next(game, &write)) {
      // After the opening, every move carries its search's score.
      auto first =
          std::find_if(game.moves.begin(), game.moves.end(), [](const games::GameMove& m) { return m.scored; });
      EXPECT_TRUE(std::all_of(first, game.moves.end(), [](const games::GameMove& m) { return m.scored; }));
    }
    EXPECT_TRUE(reader.at_end()) << reader.error();
    return bytes;
  };
  std::string text;
  const std::string bytes = replay(text);
  std::ifstream in(file_);
  const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 150);
  // Either run may have written a game more before it stopped.
  EXPECT_EQ(text.substr(0, lines.size()), lines.substr(0, text.size()));

  std::ofstream(games_file, std::ios::binary | std::ios::app) << bytes.substr(0, bytes.size() / 3);
  ASSERT_EQ(run_datagen("--output '" + games_file.string() + "' " + run + " --positions 20").status, 0);
  text.clear();
  EXPECT_EQ(replay(text).substr(0, bytes.size()), bytes);

  std::ofstream(games_file, std::ios::binary | std::ios::app) << std::string(games::MaxRecordBytes + 1, 'x');
  EXPECT_EQ(run_datagen("--output '" + games_file.string() + "' " + run).status, 1);

  // A killed run's file followed by another file: refused, and every game
  // of both stays.
  const std::string joined = bytes + bytes.substr(0, bytes.size() / 3) + bytes;
  std::ofstream(games_file, std::ios::binary | std::ios::trunc) << joined;
  EXPECT_EQ(run_datagen("--output '" + games_file.string() + "' " + run).status, 1);
  std::ifstream after(games_file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), joined);
  std::filesystem::remove(games_file);
}

// A write that fails (here at a file size limit, as on a full disk) leaves
// whole lines; a line cut off by an earlier run is dropped before
// appending, and an end that is no line is refused.
TEST_F(DatagenRun, TextFilesEndInWholeLines) {
  const std::string run = "--workers 2 --nodes 200 --hash 2 --seed 4 --positions 1000";
  RunResult r = run_datagen(args(run), "", "ulimit -f 32");
  EXPECT_EQ(r.status, 1) << "the failed write is an error";
  std::ifstream in(file_, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(written.empty());
  EXPECT_LE(written.size(), 32u * 512);
  EXPECT_EQ(written.back(), '\n');
  for (const std::string& line : read_lines(file_)) check_line(line);

  std::ofstream(file_, std::ios::app) << "8/";
  ASSERT_EQ(run_datagen(args("--workers 1 --nodes 200 --hash 2 --positions 50")).status, 0);
  std::ifstream again(file_, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after.substr(0, written.size()), written);
  for (const std::string& line : read_lines(file_)) check_line(line);

  std::ofstream(file_, std::ios::app) << std::string(2000, 'x');
  EXPECT_EQ(run_datagen(args("--workers 1 --nodes 200 --hash 2 --positions 50")).status, 1);
  EXPECT_EQ(std::filesystem::file_size(file_), after.size() + 2000);
}

TEST_F(DatagenRun, RejectsBadArguments) {
  for (const char* bad : {"--workers 0", "--nodes x", "--nodes 0", "--depth 0 --nodes 0", "--hash 0", "--seed",
                          "--time -1", "--unknown 3", "--chess960 101"}) {
    EXPECT_EQ(run_datagen(args(bad)).status, 2) << bad;
    EXPECT_FALSE(std::filesystem::exists(file_)) << bad;
  }
}

// A fresh clone: the default output lands in data/ of the current
// directory, made on the way; a folder that cannot be made is an error.
TEST_F(DatagenRun, OutputFoldersAreMade) {
  std::filesystem::path dir = file_.string() + ".d";
  std::filesystem::create_directories(dir);
  RunResult r = run_datagen("--workers 1 --nodes 200 --hash 2 --positions 20", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(read_lines(dir / "data/selfplay.txt").size(), 20u);
  r = run_datagen("--workers 1 --nodes 200 --hash 2 --positions 20 --output deeper/still/out.txt", dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(read_lines(dir / "deeper/still/out.txt").size(), 20u);
  // Under a plain file no folder can be made.
  r = run_datagen("--workers 1 --positions 20 --output data/selfplay.txt/out.txt", dir.string());
  EXPECT_EQ(r.status, 1);
  std::filesystem::remove_all(dir);

  r = run_datagen("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: datagen", 0), 0u);
}

}  // namespace
}  // namespace marvolt::datagen
