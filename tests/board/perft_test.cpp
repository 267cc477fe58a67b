// Perft over the shared suites: standard positions at every listed depth,
// random and Chess960 positions to depth 5 or a 10^8-node cap.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/perft.h"
#include "board/position.h"
#include "support.h"

namespace marvolt {
namespace {

struct PerftCase {
  std::string id, fen;
  std::vector<std::pair<int, std::uint64_t>> counts;
};

std::vector<PerftCase> read_suite(std::ifstream& in) {
  std::vector<PerftCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string word;
    ss >> word;
    if (word == "id") {
      cases.push_back({});
      ss >> cases.back().id;
    } else if (word == "epd") {
      if (cases.empty() || !cases.back().fen.empty()) cases.push_back({});
      std::getline(ss >> std::ws, cases.back().fen);
    } else if (word == "perft" && !cases.empty()) {
      int depth;
      std::uint64_t count;
      ss >> depth >> count;
      cases.back().counts.push_back({depth, count});
    }
  }
  return cases;
}

void run_suite(const std::string& file, bool chess960, bool all_depths) {
  // The suites are part of the tree: a missing or empty one fails.
  std::string path = test::shared_dir() + "/perft/" + file;
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read the perft suite " << path;
  auto cases = read_suite(in);
  ASSERT_FALSE(cases.empty()) << "no perft case in " << path;
  for (const auto& c : cases) {
    Position pos;
    PositionState st;
    // Entries with castling rights that standard chess cannot have (the
    // X-FEN positions, "impossible castling rights": a king off e1/e8 or a
    // rook off its corner) count those castlings; standard chess drops
    // such rights, Chess960 keeps them.
    Position as960;
    PositionState st960;
    as960.set_from_fen(c.fen, true, &st960, nullptr);
    pos.set_from_fen(c.fen, chess960, &st, nullptr);
    if (pos.castling_rights(White) != as960.castling_rights(White) ||
        pos.castling_rights(Black) != as960.castling_rights(Black))
      pos.set_from_fen(c.fen, true, &st, nullptr);
    for (auto [depth, count] : c.counts) {
      if (!all_depths && (depth > 5 || (count > 100000000 && depth > 1))) continue;
      ASSERT_EQ(perft(pos, depth), count) << c.id << " " << c.fen << " depth " << depth;
    }
  }
}

TEST(Perft, StandardSuite) { run_suite("standard.perft", false, true); }
TEST(Perft, RandomSuite) { run_suite("random-sample.perft", false, false); }
TEST(Perft, Chess960Suite) { run_suite("chess960-sample.perft", true, false); }

// A count that is told to stop ends at once and reports no root move whose
// count it did not finish.
// The report gets every root move once, in order, with counts that add up
// to the total.
TEST(Perft, ReportDividesTheTotal) {
  Position pos;
  PositionState st;
  pos.set_from_fen(Position::StartFen, false, &st, nullptr);
  for (int depth : {1, 3}) {
    std::vector<Move> moves;
    std::uint64_t sum = 0;
    const std::uint64_t total = perft(pos, depth, nullptr, [&](Move m, std::uint64_t count) {
      moves.push_back(m);
      sum += count;
    });
    EXPECT_EQ(moves.size(), 20u) << depth;
    EXPECT_EQ(sum, total) << depth;
    EXPECT_EQ(total, depth == 1 ? 20u : 8902u);
  }
}

TEST(Perft, StopEndsTheCount) {
  Position pos;
  PositionState st;
  pos.set_from_fen(Position::StartFen, false, &st, nullptr);
  std::atomic<bool> stop{true};
  int reported = 0;
  EXPECT_EQ(perft(pos, 6, &stop, [&](Move, std::uint64_t) { ++reported; }), 0u);
  EXPECT_EQ(reported, 0);
  stop = false;
  EXPECT_EQ(perft(pos, 3, &stop), 8902u);
}

}  // namespace
}  // namespace marvolt
