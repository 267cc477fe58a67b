// The Chess960 start positions by number: fixed ends of the numbering, and
// every number a distinct, valid set-up with the king between its rooks and
// bishops on both colours.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "board/chess960.h"
#include "board/position.h"

namespace marvolt {
namespace {

TEST(Chess960, Numbering) {
  EXPECT_EQ(chess960_fen(Chess960StandardNumber), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
  EXPECT_EQ(chess960_fen(0), "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1");
  EXPECT_EQ(chess960_fen(959), "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1");
  std::set<std::string> seen;
  for (int n = 0; n < Chess960StartCount; ++n) {
    std::string fen = chess960_fen(n), rank = fen.substr(0, 8);
    seen.insert(rank);
    std::size_t k = rank.find('k'), r1 = rank.find('r'), r2 = rank.rfind('r');
    std::size_t b1 = rank.find('b'), b2 = rank.rfind('b');
    EXPECT_TRUE(r1 < k && k < r2) << n << " " << rank;
    EXPECT_NE(b1 % 2, b2 % 2) << n << " " << rank;
    EXPECT_EQ(fen_problem(fen, true), "") << fen;
  }
  EXPECT_EQ(seen.size(), std::size_t(Chess960StartCount));
}

}  // namespace
}  // namespace marvolt
