// Makes the bootstrap default network: a parameter file whose judgement is
// material plus piece-square placement, until a trained network replaces it.
// Deterministic: the same build always writes the same bytes.
//
// Usage: make_bootstrap_network OUTPUT_FILE
//
// How the values flow. Three transformer lanes per perspective hold
// 64 + (own - enemy material and placement) / u for the units u = 4, 16, 64;
// the bias 64 centres them in the 0..127 window, so each lane measures the
// balance finely (u = 4, up to about a minor piece) or coarsely (u = 64, up
// to a queen and a half). The first hidden layer takes each balance from
// both perspectives and splits it into its positive and negative parts, the
// second passes them on, and the output weighs the three scales 1/4, 1/4
// and 1/2. The result grows with the material balance everywhere and flattens
// for very large advantages.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "board/types.h"
#include "eval/network/network_writer.h"
#include "eval/network/parameters.h"
#include "eval/psqt.h"

namespace marvolt {
namespace {

constexpr int LaneUnits[3] = {4, 16, 64};
constexpr int Centre = 64;

// Material plus placement of a white piece of type pt on s, midway between
// middlegame and endgame, averaged with the file-mirrored square because
// both perspectives share one weight table and Black's view is turned by
// 180 degrees.
int piece_value(PieceType pt, Square s) {
  PhaseScore a = PieceSquareTable[make_piece(White, pt)][s];
  PhaseScore b = PieceSquareTable[make_piece(White, pt)][s ^ 7];
  return (mg_part(a) + eg_part(a) + mg_part(b) + eg_part(b)) / 4;
}

// Rounding half away from zero keeps friendly and enemy weights exact
// negatives of each other.
int divide_rounded(int v, int d) { return v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d); }

void fill_transformer(TransformerParameters& tp) {
  std::memset(&tp, 0, sizeof(tp));
  for (int k = 0; k < 3; ++k) tp.biases[k] = Centre;
  for (Square king = 0; king < 64; ++king)
    for (PieceType pt = Pawn; pt <= Queen; ++pt)
      for (Square s = 0; s < 64; ++s) {
        // Seen from White: a white piece is friendly, a black one an enemy
        // whose own view of its square is the rank-mirrored one.
        std::uint32_t own = halfkp_index(White, king, make_piece(White, pt), s);
        std::uint32_t enemy = halfkp_index(White, king, make_piece(Black, pt), s);
        for (int k = 0; k < 3; ++k) {
          tp.weights[own][k] = std::int16_t(divide_rounded(piece_value(pt, s), LaneUnits[k]));
          tp.weights[enemy][k] = std::int16_t(-divide_rounded(piece_value(pt, s ^ 56), LaneUnits[k]));
        }
      }
}

void fill_layers(LayerParameters& lp) {
  std::memset(&lp, 0, sizeof(lp));
  // Hidden unit 2k: positive part of balance k, 2k + 1: negative part.
  // 32 * (x_us - x_them) = 64 * balance, undone by the shift of 6.
  for (int k = 0; k < 3; ++k) {
    lp.hidden1_weights[2 * k][k] = 32;
    lp.hidden1_weights[2 * k][TransformedSize + k] = -32;
    lp.hidden1_weights[2 * k + 1][k] = -32;
    lp.hidden1_weights[2 * k + 1][TransformedSize + k] = 32;
  }
  // Second layer: copies (weight 64, shifted by 6). The coarse scale needs
  // a total output weight of 16 * 64 / 2 = 512, spread over four copies.
  struct Copy {
    int source;
    int output_weight;
  };
  constexpr Copy Copies[] = {{0, 16}, {1, -16}, {2, 64}, {3, -64},  {4, 127},  {4, 127},
                             {4, 127}, {4, 127}, {5, -127}, {5, -127}, {5, -127}, {5, -127}};
  int j = 0;
  for (const Copy& c : Copies) {
    lp.hidden2_weights[j][c.source] = 64;
    lp.output_weights[j] = std::int8_t(c.output_weight);
    ++j;
  }
}

}  // namespace
}  // namespace marvolt

int main(int argc, char** argv) {
  using namespace marvolt;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  init_piece_square_tables();
  auto tp = std::make_unique<TransformerParameters>();
  auto lp = std::make_unique<LayerParameters>();
  fill_transformer(*tp);
  fill_layers(*lp);

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  if (!write_network(out, *tp, *lp) || !out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
