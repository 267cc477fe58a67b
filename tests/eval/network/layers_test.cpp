// The forward pass: vector against scalar, the clipping and rounding edges,
// the colour-swap symmetry, and the judgement of the default network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "eval/network/layers.h"
#include "network_support.h"

namespace marvolt {
namespace {

struct alignas(32) Perspectives {
  std::int16_t us[TransformedSize];
  std::int16_t them[TransformedSize];
};

// A layer stack in which output unit 0 of the first hidden layer reads
// input 0 with weight 1 and is passed on unchanged to the output, which
// divides by 16 again: the score is the activation of that unit.
std::unique_ptr<LayerParameters> probe_layers() {
  auto lp = std::make_unique<LayerParameters>();
  std::memset(lp.get(), 0, sizeof(LayerParameters));
  lp->hidden1_weights[0][0] = 1;
  lp->hidden2_weights[0][0] = 64;
  lp->output_weights[0] = 16;
  return lp;
}

Value both_forms(const LayerParameters& lp, const Perspectives& p) {
  Value vector = propagate(lp, p.us, p.them);
  Value scalar = propagate_scalar(lp, p.us, p.them);
  EXPECT_EQ(vector, scalar);
  return scalar;
}

TEST(Layers, FirstHiddenSumsClipAtTheEdges) {
  auto lp = probe_layers();
  Perspectives p{};
  p.us[0] = 1;
  const std::pair<int, int> cases[] = {{63, 0},     {64, 1},     {127, 1},         {128, 2},
                                       {8127, 126}, {8128, 127}, {8191, 127},      {1 << 20, 127},
                                       {-1, 0},     {-64, 0},    {INT_MIN + 1, 0}, {INT_MAX, 127}};
  for (auto [sum, activation] : cases) {
    lp->hidden1_biases[0] = sum - 1;  // plus weight 1 times input 1
    EXPECT_EQ(both_forms(*lp, p), activation) << "sum " << sum;
  }
  // The bias at the top of the range wraps around the same way in both forms.
  lp->hidden1_biases[0] = INT_MAX;
  EXPECT_EQ(both_forms(*lp, p), 0);
}

TEST(Layers, SecondHiddenSumsClipAtTheEdges) {
  auto lp = probe_layers();
  lp->hidden2_weights[0][0] = 0;
  Perspectives p{};
  for (auto [sum, activation] : {std::pair{63, 0}, {64, 1}, {8127, 126}, {8128, 127}, {-5, 0}, {100000, 127}}) {
    lp->hidden2_biases[0] = sum;
    EXPECT_EQ(both_forms(*lp, p), activation) << "sum " << sum;
  }
}

TEST(Layers, OutputIsDividedTowardZero) {
  auto lp = probe_layers();
  lp->output_weights[0] = 0;
  Perspectives p{};
  for (auto [sum, score] : {std::pair{-15, 0}, {-16, -1}, {47, 2}, {-31, -1}, {31, 1}, {-32, -2}, {0, 0}}) {
    lp->output_bias = sum;
    EXPECT_EQ(both_forms(*lp, p), score) << "sum " << sum;
  }
}

TEST(Layers, AccumulatorValuesAreClampedToTheWindow) {
  auto lp = probe_layers();
  lp->hidden1_weights[0][0] = 64;  // activation = input
  Perspectives p{};
  for (auto [value, input] : {std::pair{-1, 0},
                              {0, 0},
                              {1, 1},
                              {126, 126},
                              {127, 127},
                              {128, 127},
                              {32767, 127},
                              {-32768, 0},
                              {255, 127},
                              {256, 127}}) {
    p.us[0] = std::int16_t(value);
    EXPECT_EQ(both_forms(*lp, p), input) << "value " << value;
  }
  // The other side's values feed inputs 256 on.
  lp->hidden1_weights[0][0] = 0;
  lp->hidden1_weights[0][TransformedSize + 7] = 64;
  p.them[7] = 300;
  EXPECT_EQ(both_forms(*lp, p), 127);
  p.them[7] = 5;
  EXPECT_EQ(both_forms(*lp, p), 5);
}

// Thousands of random inputs under several weight regimes, the accumulator
// values crossing the window on both sides.
TEST(Layers, VectorEqualsScalarOnRandomInputs) {
  Xorshift64Star rng(77);
  auto lp = std::make_unique<LayerParameters>();
  auto tp = std::make_unique<TransformerParameters>();
  int nonzero = 0;
  for (int regime = 0; regime < 4; ++regime) {
    test::fill_random_parameters(1000 + regime, *tp, *lp);
    if (regime == 1)  // full-range first layer: most activations saturate
      for (auto& row : lp->hidden1_weights)
        for (auto& w : row) w = std::int8_t(int(rng.next() & 0xFF) - 128);
    if (regime == 2)  // extreme biases that wrap around
      for (auto& b : lp->hidden1_biases) b = std::int32_t(std::uint32_t(rng.next()));
    if (regime == 3)  // every weight at -128 or 127, the pairwise sums at their extremes
      for (auto& row : lp->hidden1_weights)
        for (auto& w : row) w = rng.next() % 2 ? std::int8_t(-128) : std::int8_t(127);
    for (int i = 0; i < 1500; ++i) {
      Perspectives p;
      int spread = 40 + int(rng.next() % 400);
      for (int j = 0; j < TransformedSize; ++j) {
        p.us[j] = std::int16_t(int(rng.next() % (2 * spread)) - spread / 2);
        p.them[j] = std::int16_t(int(rng.next() % (2 * spread)) - spread / 2);
      }
      nonzero += both_forms(*lp, p) != 0;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(nonzero, 1000);
}

std::string turned_fen(const std::string& fen) {
  std::istringstream ss(fen);
  std::string placement, side, castling, ep, half, full;
  ss >> placement >> side >> castling >> ep >> half >> full;
  std::string turned(placement.rbegin(), placement.rend());
  for (char& ch : turned)
    ch = std::islower(static_cast<unsigned char>(ch)) ? char(std::toupper(ch)) : char(std::tolower(ch));
  return turned + (side == "w" ? " b - - " : " w - - ") + half + " " + full;
}

class NetworkScoreTest : public ::testing::Test {
 protected:
  const Network& net_ = test::random_network();

  // Positions from random games from a few starts, without castling rights
  // or en-passant squares so that the turned image has the same features.
  std::vector<std::string> random_positions(int count) {
    std::vector<std::string> fens;
    Xorshift64Star rng(4242);
    std::vector<PositionState> states(300);
    Position pos;
    while (int(fens.size()) < count) {
      pos.set_from_fen(Position::StartFen, false, &states[0], nullptr);
      for (int ply = 0; ply < 200 && int(fens.size()) < count; ++ply) {
        LegalMoveList moves(pos);
        if (moves.size() == 0) break;
        pos.play_move(moves.begin()[rng.next() % moves.size()].move, states[ply + 1]);
        if (rng.next() % 3 == 0) {
          std::istringstream ss(pos.to_fen());
          std::string placement, side, castling, ep, half, full;
          ss >> placement >> side >> castling >> ep >> half >> full;
          fens.push_back(placement + " " + side + " - - " + half + " " + full);
        }
      }
    }
    return fens;
  }
};

TEST_F(NetworkScoreTest, VectorEqualsScalarAlongGames) {
  std::vector<PositionState> states(1);
  Position pos;
  for (const std::string& fen : random_positions(3000)) {
    pos.set_from_fen(fen, false, &states[0], nullptr);
    Value scalar = network_score_scalar(pos, net_);
    ASSERT_EQ(network_score(pos, net_), scalar) << fen;
  }
}

TEST_F(NetworkScoreTest, TurnedBoardWithColoursSwappedScoresTheSame) {
  std::vector<PositionState> states(2);
  Position pos, turned;
  int differs_from_mirror = 0;
  for (const std::string& fen : random_positions(600)) {
    pos.set_from_fen(fen, false, &states[0], nullptr);
    turned.set_from_fen(turned_fen(fen), false, &states[1], nullptr);
    Value v = network_score(pos, net_);
    ASSERT_EQ(network_score(turned, net_), v) << fen << " / " << turned_fen(fen);
    // The image mirrored only top to bottom is in general judged otherwise.
    turned.flip();
    differs_from_mirror += network_score(turned, net_) != v;
  }
  EXPECT_GT(differs_from_mirror, 300);
}

TEST_F(NetworkScoreTest, SecondCallDoesNoAccumulatorWork) {
  std::vector<PositionState> states(1);
  Position pos;
  pos.set_from_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", false, &states[0], nullptr);
  Value first = network_score(pos, net_);
  EXPECT_EQ(pos.state()->accumulator.status[White], UpToDate);
  // Spoiling the sums shows that a second call reads them as they are.
  std::int16_t saved[2][TransformedSize];
  std::memcpy(saved, pos.state()->accumulator.values, sizeof(saved));
  EXPECT_EQ(network_score(pos, net_), first);
  EXPECT_EQ(std::memcmp(saved, pos.state()->accumulator.values, sizeof(saved)), 0);
  std::fill(&pos.state()->accumulator.values[0][0], &pos.state()->accumulator.values[0][0] + 2 * TransformedSize,
            std::int16_t(0));
  EXPECT_EQ(network_score(pos, net_), propagate_scalar(net_.layers(), pos.state()->accumulator.values[White],
                                                       pos.state()->accumulator.values[Black]));
}

// The default network has learnt material and placement: each extra
// piece is worth more than the one below it, whichever side is to move.
TEST(DefaultNetwork, MoreMaterialScoresHigher) {
  const NetworkPtr builtin = builtin_network();
  ASSERT_TRUE(builtin);
  std::vector<PositionState> states(1);
  Position pos;
  auto score = [&](const std::string& fen) {
    pos.set_from_fen(fen, false, &states[0], nullptr);
    return network_score(pos, *builtin);
  };
  const Value start = score(Position::StartFen);
  EXPECT_LT(std::abs(start), PawnValueEg);
  Value pawn = score("rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  Value knight = score("r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  Value rook = score("1nbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  Value queen = score("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_GT(pawn, start);
  EXPECT_GT(knight, pawn);
  EXPECT_GT(rook, knight);
  EXPECT_GT(queen, rook);
  // Seen from the side that is short of the queen.
  EXPECT_LT(score("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), -2 * PawnValueEg);
  // Placement counts too: a centralised knight beats one in a corner. The
  // pawns keep it a game: a lone knight cannot win wherever it stands, and
  // a network trained on game results rightly does not care there. Taken
  // square by square, a knight ahead is too lopsided a position for the
  // network's ranking of two squares to mean much, so the four centre
  // squares are weighed against the four corners.
  const Value centre =
      score("4k3/pppp1ppp/8/8/3N4/8/PPPP1PPP/4K3 w - - 0 1") + score("4k3/pppp1ppp/8/8/4N3/8/PPPP1PPP/4K3 w - - 0 1") +
      score("4k3/pppp1ppp/8/3N4/8/8/PPPP1PPP/4K3 w - - 0 1") + score("4k3/pppp1ppp/8/4N3/8/8/PPPP1PPP/4K3 w - - 0 1");
  const Value corners =
      score("4k3/pppp1ppp/8/8/8/8/PPPP1PPP/N3K3 w - - 0 1") + score("4k3/pppp1ppp/8/8/8/8/PPPP1PPP/4K2N w - - 0 1") +
      score("N3k3/pppp1ppp/8/8/8/8/PPPP1PPP/4K3 w - - 0 1") + score("4k2N/pppp1ppp/8/8/8/8/PPPP1PPP/4K3 w - - 0 1");
  EXPECT_GT(centre, corners);
}

}  // namespace
}  // namespace marvolt
