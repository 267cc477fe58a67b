#include "trainer/export.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "board/position.h"
#include "eval/network/layers.h"
#include "eval/network/loader.h"
#include "eval/network/network_writer.h"
#include "eval/network/parameters.h"

namespace marvolt::trainer {

namespace {

template <typename T>
T quantise(double v) {
  const double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
  return T(std::clamp(std::round(v), lo, hi));
}

}  // namespace

bool export_network(const Network& net, const std::string& path) {
  auto tp = std::make_unique<TransformerParameters>();
  auto lp = std::make_unique<LayerParameters>();
  const float* p = net.p.data();
  for (int j = 0; j < Width; ++j) tp->biases[j] = quantise<std::int16_t>(p[Layout::ft_bias + j] * ActivationUnit);
  // Each HalfKP row carries its virtual and king-region rows; index 0 of a
  // king block is never active and stays zero.
  for (int king = 0; king < 64; ++king) {
    for (int j = 0; j < Width; ++j) tp->weights[king * 641][j] = 0;
    const std::uint32_t region = HalfKPRows + VirtualRows + 640 * std::uint32_t(king_region(king));
    for (int k = 1; k < 641; ++k) {
      const std::uint32_t r = std::uint32_t(king * 641 + k);
      const float* w = net.row(r);
      const float* v = net.row(std::uint32_t(HalfKPRows + k - 1));
      const float* q = net.row(region + std::uint32_t(k - 1));
      const float regional = net.use_regions ? 1.0f : 0.0f;
      for (int j = 0; j < Width; ++j)
        tp->weights[r][j] = quantise<std::int16_t>((w[j] + v[j] + regional * q[j]) * ActivationUnit);
    }
  }
  // A hidden sum is shifted down by 6 with rounding toward minus infinity;
  // half a step in the bias makes that a rounding to the nearest.
  const double hidden_bias_unit = HiddenWeightUnit * ActivationUnit;
  for (int o = 0; o < Hidden; ++o) {
    lp->hidden1_biases[o] = quantise<std::int32_t>(p[Layout::b1 + o] * hidden_bias_unit + 32);
    for (int j = 0; j < Inputs; ++j)
      lp->hidden1_weights[o][j] = quantise<std::int8_t>(p[Layout::w1 + o * Inputs + j] * HiddenWeightUnit);
    lp->hidden2_biases[o] = quantise<std::int32_t>(p[Layout::b2 + o] * hidden_bias_unit + 32);
    for (int j = 0; j < Hidden; ++j)
      lp->hidden2_weights[o][j] = quantise<std::int8_t>(p[Layout::w2 + o * Hidden + j] * HiddenWeightUnit);
    lp->output_weights[o] = quantise<std::int8_t>(p[Layout::w3 + o] * OutputWeightScale);
  }
  lp->output_bias = quantise<std::int32_t>(p[Layout::b3] * OutputUnit * 16.0);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return write_network(out, *tp, *lp) && bool(out.flush());
}

ExportCheck check_export(const Network& net, const std::string& path, const std::vector<Sample>& samples) {
  ExportCheck check;
  std::ifstream in(path, std::ios::binary);
  check.loaded = read_network(in);
  if (!check.loaded) return check;
  const bool was = use_network;
  use_network = true;
  Forward fw;
  SampleFeatures f;
  double total = 0;
  for (const Sample& s : samples) {
    auto state = std::make_unique<PositionState>();
    Position pos;
    pos.set_from_fen(sample_fen(s), false, state.get(), nullptr);
    const double engine = network_score(pos);
    extract_features(s, f);
    forward(net, f, s.side_to_move, fw);
    const double diff = std::abs(engine - double(fw.out) * OutputUnit);
    total += diff;
    check.max_difference = std::max(check.max_difference, diff);
    ++check.positions;
  }
  use_network = was;
  if (check.positions) check.mean_difference = total / double(check.positions);
  return check;
}

}  // namespace marvolt::trainer
