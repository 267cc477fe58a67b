// The binary game form against the text form: a fixture of games (en
// passant, promotions, castling in both notations, Chess960 starts) through
// the record and back, text rebuilt into games and back, damaged records,
// and the trainer reading the same samples from either form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/chess960.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "game_support.h"
#include "games/game_file.h"
#include "games/text_games.h"
#include "trainer/samples.h"

namespace marvolt::games {
namespace {

struct GameCase {
  int number;       // a Chess960 start position, or NoChess960Number
  const char* fen;  // else this start, "" for the standard one
  bool chess960;
  Outcome outcome;
  // "move" an unscored ply, "move:score" a scored one, "move:score*" a kept one.
  const char* moves;
};

const GameCase Fixture[] = {
    // An opening, en passant (scored, not kept), castling king side.
    {NoChess960Number, "", false, Outcome::WhiteWins,
     "e2e4 a7a6 e4e5 d7d5:-5* e5d6:35 e7d6:-20 g1f3:18* b8c6:-22* f1e2:25* c8g4:-30 e1g1:28* g8f6:-31*"},
    // Promotions, one to a knight, between kept positions.
    {NoChess960Number, "4k3/P7/8/8/8/8/1p3K2/8 w - - 0 50", false, Outcome::WhiteWins,
     "a7a8q:700 e8e7:-690* a8h8:680* b2b1n:-600 f2e2:650* e7d6:-640* h8h4:660*"},
    // The standard arrangement under Chess960 rules: castling as king takes rook.
    {518, "", true, Outcome::Draw, "g1f3 g8f6 e2e3 e7e6 f1e2 f8e7 e1h1:20* e8h8:-18* d2d4:21*"},
    // Rooks off their usual files, both castlings, a reached position that
    // the previous game's last one cannot lead to.
    {NoChess960Number, "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 8", true, Outcome::Draw,
     "e1g1:10* e8b8:-12* d2d4:15* d7d5:-9 c2c4:14* d5c4:-30 g1h1:-1*"},
};

Game build(const GameCase& entry) {
  Game g;
  g.chess960_number = entry.number;
  g.start_fen = entry.fen;
  g.chess960 = entry.chess960;
  g.outcome = entry.outcome;
  test::Game board(entry.number != NoChess960Number ? chess960_fen(entry.number)
                   : entry.fen[0]                   ? std::string(entry.fen)
                                                    : std::string(Position::StartFen),
                   entry.number != NoChess960Number || entry.chess960);
  std::istringstream ss(entry.moves);
  for (std::string token; ss >> token;) {
    GameMove m;
    const std::size_t colon = token.find(':');
    m.move = move_from_text(board.pos, token.substr(0, colon));
    EXPECT_NE(m.move, NoMove) << token;
    if (colon != std::string::npos) {
      m.scored = true;
      m.kept = token.back() == '*';
      m.score = std::stoi(token.substr(colon + 1));
    }
    g.moves.push_back(m);
    board.pos.play_move(m.move, board.states.emplace_back());
  }
  return g;
}

bool same_game(const Game& a, const Game& b) {
  if (a.chess960_number != b.chess960_number || a.start_fen != b.start_fen || a.outcome != b.outcome ||
      a.moves.size() != b.moves.size() || (a.chess960_number == NoChess960Number && a.chess960 != b.chess960))
    return false;
  for (std::size_t i = 0; i < a.moves.size(); ++i)
    if (a.moves[i].move != b.moves[i].move || a.moves[i].scored != b.moves[i].scored ||
        a.moves[i].kept != b.moves[i].kept || (a.moves[i].scored && a.moves[i].score != b.moves[i].score))
      return false;
  return true;
}

// The fixture as records and as text.
void fixture(std::string& records, std::string& text) {
  for (const GameCase& entry : Fixture) {
    const Game g = build(entry);
    ASSERT_TRUE(append_game(g, records));
    ASSERT_TRUE(game_text(g, text));
  }
}

TEST(GameFile, FixtureGamesComeBackFromTheirRecords) {
  std::string records, text;
  fixture(records, text);
  // The text the generator would write: Shredder castling fields and king
  // takes rook under Chess960 rules, the usual ones otherwise.
  EXPECT_NE(text.find(" w KQkq - 0 4;18;1;g1f3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/PPPPBPPP/RNBQK2R w HAha - 2 4;20;0;e1h1\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" b gb - 1 8;-12;0;e8b8\n"), std::string::npos) << text;

  GameReader reader(records.data(), records.size());
  std::string replayed;
  const KeptVisitor write = [&](const Position& pos, const GameMove& m, int result) {
    replayed += kept_line(pos, m, result);
  };
  for (const GameCase& entry : Fixture) {
    Game g;
    ASSERT_TRUE(reader.next(g, &write)) << reader.error();
    EXPECT_TRUE(same_game(g, build(entry))) << entry.moves;
  }
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(replayed, text);
}

TEST(GameFile, RecordLayoutIsTheDocumentedOne) {
  test::Game board(Position::StartFen);
  const Move e4 = move_from_text(board.pos, "e2e4");
  LegalMoveList legal(board.pos);
  const int index =
      int(std::find_if(legal.begin(), legal.end(), [&](const ScoredMove& m) { return m.move == e4; }) - legal.begin());
  board.play("e2e4");
  const Move e5 = move_from_text(board.pos, "e7e5");
  LegalMoveList replies(board.pos);
  const int reply =
      int(std::find_if(replies.begin(), replies.end(), [&](const ScoredMove& m) { return m.move == e5; }) -
          replies.begin());
  Game g;
  g.outcome = Outcome::BlackWins;
  g.moves = {{e4, true, true, 20}, {e5, true, false, -90}};
  std::string bytes;
  ASSERT_TRUE(append_game(g, bytes));
  // White's view: 20, then 90 (delta 70); zigzag 40 and 140, kept bit, plus
  // one; then the CRC-32 of those bytes (as zlib computes it), low byte first.
  const std::string fields = {char(0x02), char(0), char(2), char(index), char(82), char(reply), char(0x99), char(0x02)};
  EXPECT_EQ(bytes, char(0xC8) + fields + std::string({char(0xBB), char(0x90), char(0x98), char(0x09)}));

  Game chess960;
  chess960.chess960_number = 959;
  bytes.clear();
  ASSERT_TRUE(append_game(chess960, bytes));
  EXPECT_EQ(bytes, std::string({char(0xC8), char(0x04), char(0xBF), char(0x07), char(0), char(0), char(0xF3),
                                char(0xD3), char(0xA7), char(0xF9)}));

  // The first form, tag 0xC7 and no sum, as the files written before the
  // check have it, still reads.
  const std::string first_form = char(0xC7) + fields;
  GameReader reader(first_form.data(), first_form.size());
  Game back;
  ASSERT_TRUE(reader.next(back)) << reader.error();
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(back.outcome, Outcome::BlackWins);
  ASSERT_EQ(back.moves.size(), 2u);
  EXPECT_EQ(back.moves[1].move, e5);
  EXPECT_EQ(back.moves[1].score, -90);
}

// A record of the fixture in the first form: the tag changed, the sum dropped.
std::string first_form(std::string record) {
  record[0] = char(RecordTag);
  record.resize(record.size() - 4);
  return record;
}

// The records read one after another: how many, and whether all of them.
struct ReadThrough {
  std::size_t games = 0;
  bool whole = false;
  bool cut_off = false;
};
ReadThrough read_through(const std::string& bytes, bool replay) {
  GameReader reader(bytes.data(), bytes.size());
  ReadThrough r;
  Game g;
  std::size_t kept = 0;
  while (replay ? reader.next(g) : reader.skip(kept)) ++r.games;
  r.whole = reader.at_end();
  r.cut_off = reader.cut_off();
  return r;
}

TEST(GameFile, EveryFlippedBitIsRefused) {
  std::string records, text;
  fixture(records, text);
  for (std::size_t bit = 0; bit < records.size() * 8; ++bit) {
    std::string bad = records;
    bad[bit / 8] = char(bad[bit / 8] ^ (1 << (bit % 8)));
    for (bool replay : {true, false}) {
      const ReadThrough r = read_through(bad, replay);
      EXPECT_FALSE(r.whole) << "bit " << bit << (replay ? " replayed" : " skipped");
    }
  }
  // A file followed by another reads as one; the first form and the
  // checked one mix, as a run appending to an older file writes them.
  std::string mixed;
  for (const GameCase& entry : Fixture) {
    std::string one;
    ASSERT_TRUE(append_game(build(entry), one));
    mixed += first_form(one) + one;
  }
  EXPECT_EQ(read_through(records + records, true).games, 2 * std::size(Fixture));
  const ReadThrough r = read_through(mixed, true);
  EXPECT_TRUE(r.whole);
  EXPECT_EQ(r.games, 2 * std::size(Fixture));
}

TEST(GameFile, DamagedRecordsAreRefused) {
  std::string records, text;
  fixture(records, text);
  // Every cut inside a record fails cleanly, by replay and by skipping, and
  // is told apart as the start of a record cut off.
  std::size_t whole = 0;
  for (std::size_t cut = 0; cut < records.size(); ++cut) {
    const std::string start = records.substr(0, cut);
    const ReadThrough read = read_through(start, true), skipped = read_through(start, false);
    EXPECT_EQ(read.games, skipped.games) << cut;
    if (read.whole) ++whole;
    EXPECT_TRUE(read.whole || (read.cut_off && skipped.cut_off)) << cut;
  }
  EXPECT_EQ(whole, std::size(Fixture)) << "only the game boundaries end whole";
  // A cut-off record followed by more records is damage, not a cut: their
  // bytes do not replay as its moves.
  const ReadThrough joined = read_through(records.substr(0, records.size() / 2) + records, true);
  EXPECT_FALSE(joined.whole);
  EXPECT_FALSE(joined.cut_off);

  // Without a sum (the first form), the replay's own checks: a move index
  // past the legal moves, a wrong tag, a Chess960 number out of range.
  const Game g = build(Fixture[0]);
  std::string one;
  ASSERT_TRUE(append_game(g, one));
  one = first_form(one);
  for (auto [offset, value] : {std::pair{4, 0xF0}, {0, 0x47}, {1, 0x04}}) {
    std::string bad = one;
    bad[std::size_t(offset)] = char(value);
    if (offset == 1) bad.insert(2, "\xC0\x07");  // 960
    GameReader reader(bad.data(), bad.size());
    Game out;
    EXPECT_FALSE(reader.next(out)) << offset;
    EXPECT_FALSE(reader.error().empty());
  }
}

// A record holds a finished game whose moves are legal; anything else is
// refused and leaves the output as it was.
TEST(GameFile, OnlyFinishedLegalGamesAreWritten) {
  std::string out = "kept";
  Game unfinished = build(Fixture[0]);
  unfinished.outcome = Outcome::None;
  EXPECT_FALSE(append_game(unfinished, out));
  Game illegal = build(Fixture[0]);
  illegal.moves[0].move = illegal.moves[1].move;  // Black's reply as White's first move
  EXPECT_FALSE(append_game(illegal, out));
  Game out_of_range;
  out_of_range.chess960_number = Chess960StartCount;
  EXPECT_FALSE(append_game(out_of_range, out));
  EXPECT_EQ(out, "kept");
  for (Outcome o : {Outcome::WhiteWins, Outcome::Draw, Outcome::BlackWins}) {
    Game g = build(Fixture[0]);
    g.outcome = o;
    std::string record;
    ASSERT_TRUE(append_game(g, record));
    GameReader reader(record.data(), record.size());
    Game back;
    ASSERT_TRUE(reader.next(back)) << reader.error();
    EXPECT_EQ(back.outcome, o);
  }
}

// What an appender may cut away: only the start of one record at the end.
TEST(GameFile, StreamEndsTellACutOffGameFromDamage) {
  std::string records, text;
  fixture(records, text);
  std::string last;
  ASSERT_TRUE(append_game(build(Fixture[std::size(Fixture) - 1]), last));
  const std::string cut = last.substr(0, last.size() - 3);
  std::string flipped = records;
  flipped[records.size() - last.size() + 6] ^= 0x10;
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t whole;
    bool cut_off, damaged;
  };
  const Case cases[] = {
      {"empty", "", 0, false, false},
      {"whole games", records, records.size(), false, false},
      {"a cut-off game", records + cut, records.size(), true, false},
      {"a cut-off game in the first form", records + first_form(last).substr(0, 9), records.size(), true, false},
      // Files concatenate: a killed run's file followed by another one.
      {"a cut-off game, then another file", records + cut + records, records.size(), false, true},
      {"a flipped bit in the last game", flipped, records.size() - last.size(), false, true},
      {"junk", records + std::string(100, 'x'), records.size(), false, true},
  };
  for (const Case& c : cases) {
    std::FILE* in = ::fmemopen(const_cast<char*>(c.bytes.data()), c.bytes.size(), "rb");
    const StreamEnd end = c.bytes.empty() ? StreamEnd{} : check_stream_end(in);
    if (in) std::fclose(in);
    EXPECT_EQ(end.whole, c.whole) << c.name;
    EXPECT_EQ(end.cut_off, c.cut_off) << c.name;
    EXPECT_EQ(!end.damage.empty(), c.damaged) << c.name << ": " << end.damage;
  }
}

TEST(GameFile, TextRebuildsIntoGamesAndBackExactly) {
  std::string records, text;
  fixture(records, text);
  GameRebuilder rebuilder;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) ASSERT_TRUE(rebuilder.add(line)) << line << rebuilder.error();
  rebuilder.finish();
  // One game each: the en passant capture, the promotions and the capture
  // between kept positions are found again.
  ASSERT_EQ(rebuilder.finished().size(), std::size(Fixture));
  EXPECT_EQ(rebuilder.rebuilt_plies(), 6u);
  std::string rebuilt, back;
  for (const Game& g : rebuilder.finished()) {
    ASSERT_TRUE(append_game(g, rebuilt));
    ASSERT_TRUE(game_text(g, back));
  }
  EXPECT_EQ(back, text);

  // Lines the binary form could not give back exactly are refused.
  for (const char* line : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;+5;0;e2e4",
                           "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;5;2;e2e4",
                           "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;5;0;e2e5",
                           "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 00 1;5;0;e2e4",
                           "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;5;0"}) {
    GameRebuilder r;
    EXPECT_FALSE(r.add(line)) << line;
  }
}

TEST(GameFile, TrainerReadsTheSameSamplesFromEitherForm) {
  std::string records, text;
  fixture(records, text);
  char folder[] = "/tmp/marvolt_games_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path dir(folder);
  std::ofstream(dir / "games.mvg", std::ios::binary) << records;
  std::ofstream(dir / "games.txt", std::ios::binary) << text;
  std::vector<trainer::Sample> from_games, from_text;
  ASSERT_TRUE(trainer::load_samples({(dir / "games.mvg").string()}, from_games, 1, 1000));
  ASSERT_TRUE(trainer::load_samples({(dir / "games.txt").string()}, from_text, 1, 1000));
  ASSERT_EQ(from_games.size(), from_text.size());
  EXPECT_EQ(from_games.size(), std::size_t(std::count(text.begin(), text.end(), '\n')));
  EXPECT_EQ(std::memcmp(from_games.data(), from_text.data(), from_text.size() * sizeof(trainer::Sample)), 0);
  // The per-file limit counts positions in either form.
  from_games.clear();
  ASSERT_TRUE(trainer::load_samples({(dir / "games.mvg").string()}, from_games, 1, 5));
  EXPECT_EQ(from_games.size(), 5u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace marvolt::games
