/*
 * Does the number work of training on one flat array of weights, Network::p, addressed through
 * Layout offsets; the optimiser's m and v run parallel to it. A float or an integer forward pass
 * fills a Forward, sample_loss turns its output into a derivative, and backward reads the same
 * Forward to add gradients. backward leaves the shared rows out, so fold_row or fold_shared_rows
 * has to run before those rows are updated. SummedRows and QuantisedLayers are copies derived from
 * the weights and go stale with each update: sum_rows and quantise_layers must run again before a
 * pass reads them. The checkpoint stores weights, moments and training state together.
 */
#include "trainer/model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include "games/game_file.h"
#include "games/output_file.h"

namespace marvolt::trainer {

namespace {

// backward takes the slope of this as 1 strictly between 0 and 1 and as 0 elsewhere, the bounds
// included; changing the window here means changing the tests there.
inline float clip01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
inline float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

}  // namespace

// The draws come from one generator in a fixed order, so moving a loop changes the network a seed
// gives. King-region rows and b3 stay at zero, like the HalfKP rows.
void initialise(Network& net, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](float limit) { return std::uniform_real_distribution<float>(-limit, limit)(rng); };
  float* p = net.p.data();
  std::fill(net.p.begin(), net.p.end(), 0.0f);
  // The random start goes into the shared virtual rows: a HalfKP row that
  // the data rarely reaches then stays at its piece-square value instead
  // of at noise.
  for (std::size_t i = std::size_t(HalfKPRows) * Width; i < std::size_t(HalfKPRows + VirtualRows) * Width; ++i)
    p[i] = uniform(0.05f);
  // The middle of the clipping window: with at most 0.05 from each virtual row, ten active
  // features can't yet push a sum out of 0..1.
  for (int j = 0; j < Width; ++j) p[Layout::ft_bias + j] = 0.5f;
  // The limits shrink with the number of inputs so that a sum's spread doesn't grow with it:
  // 1/sqrt(512) is about 0.044, 1/sqrt(32) about 0.177.
  const float l1 = 1.0f / std::sqrt(float(Inputs)), l2 = 1.0f / std::sqrt(float(Hidden));
  for (std::size_t i = 0; i < std::size_t(Hidden) * Inputs; ++i) p[Layout::w1 + i] = uniform(l1);
  for (int i = 0; i < Hidden; ++i) p[Layout::b1 + i] = uniform(l1);
  for (int i = 0; i < Hidden * Hidden; ++i) p[Layout::w2 + i] = uniform(l2);
  for (int i = 0; i < Hidden; ++i) p[Layout::b2 + i] = uniform(l2);
  for (int i = 0; i < Hidden; ++i) p[Layout::w3 + i] = uniform(l2);
  clip_dense(net);
}

namespace {

// The layers after the transformer, from the sums in fw.acc.
void forward_layers(const Network& net, int side_to_move, Forward& fw) {
  const float* p = net.p.data();
  // Sums are stored by colour, but the layers want the mover's half first: with side_to_move 1,
  // x[0..255] comes from acc[1] and x[256..511] from acc[0].
  const float* us = fw.acc[side_to_move];
  const float* them = fw.acc[side_to_move ^ 1];
  for (int j = 0; j < Width; ++j) {
    fw.x[j] = clip01(us[j]);
    fw.x[Width + j] = clip01(them[j]);
  }
  for (int o = 0; o < Hidden; ++o) {
    const float* w = p + Layout::w1 + std::size_t(o) * Inputs;
    float sum = 0.0f;
    for (int j = 0; j < Inputs; ++j) sum += w[j] * fw.x[j];
    // The sum is kept unclipped as well, because backward decides from it whether the clip lets a
    // gradient through.
    fw.h1pre[o] = sum + p[Layout::b1 + o];
    fw.h1[o] = clip01(fw.h1pre[o]);
  }
  for (int o = 0; o < Hidden; ++o) {
    const float* w = p + Layout::w2 + o * Hidden;
    float sum = p[Layout::b2 + o];
    for (int j = 0; j < Hidden; ++j) sum += w[j] * fw.h1[j];
    fw.h2pre[o] = sum;
    fw.h2[o] = clip01(sum);
  }
  // The output isn't clipped; 0.5 here stands for 300 engine units.
  float out = p[Layout::b3];
  for (int j = 0; j < Hidden; ++j) out += p[Layout::w3 + j] * fw.h2[j];
  fw.out = out;
}

// One feature's row of the transformer added into a sum; sum_rows stores
// the same sum once per batch.
inline void add_feature(const Network& net, std::uint32_t halfkp, float* acc) {
  // The feature's index within its king block must be at least 1. For 0, virtual_of would give
  // HalfKPRows - 1, which is a HalfKP row of the last king block and no shared row.
  const float* r = net.row(halfkp);
  const float* v = net.row(virtual_of(halfkp));
  if (net.use_regions) {
    const float* k = net.row(region_of(halfkp));
    for (int j = 0; j < Width; ++j) acc[j] += r[j] + v[j] + k[j];
  } else {
    for (int j = 0; j < Width; ++j) acc[j] += r[j] + v[j];
  }
}

}  // namespace

// Reads the weights themselves, so it is right straight after a change to `net`, at the price of
// up to three rows per feature.
void forward(const Network& net, const SampleFeatures& f, int side_to_move, Forward& fw) {
  const float* p = net.p.data();
  for (int c = 0; c < 2; ++c) {
    float* acc = fw.acc[c];
    std::memcpy(acc, p + Layout::ft_bias, sizeof(float) * Width);
    const ActiveFeatures& a = f.perspective[c];
    for (int i = 0; i < a.count; ++i) add_feature(net, a.halfkp[i], acc);
  }
  forward_layers(net, side_to_move, fw);
}

// Reads `net` and writes only inside [begin, end), so disjoint ranges can be refreshed at the same
// time while the weights stand still.
void sum_rows(const Network& net, SummedRows& rows, std::uint32_t begin, std::uint32_t end, bool quantised) {
  for (std::uint32_t r = begin; r < end; ++r) {
    // Index 0 of a king block is no feature; its rows stay zero.
    if (r % KingBlockSize == 0) continue;
    const std::size_t at = std::size_t(r) * Width;
    // One form is refreshed per call; the other keeps the sums of whatever weights it was last
    // made from.
    if (quantised) {
      quantised_row(net, r, rows.quantised.data() + at);
    } else {
      float* out = rows.real.data() + at;
      // add_feature adds to what is there, so without this the previous batch's sums would stay in
      // the row.
      std::fill(out, out + Width, 0.0f);
      add_feature(net, r, out);
    }
  }
}

void forward(const Network& net, const SummedRows& rows, const SampleFeatures& f, int side_to_move, Forward& fw) {
  const float* p = net.p.data();
  for (int c = 0; c < 2; ++c) {
    float* acc = fw.acc[c];
    std::memcpy(acc, p + Layout::ft_bias, sizeof(float) * Width);
    const ActiveFeatures& a = f.perspective[c];
    for (int i = 0; i < a.count; ++i) {
      // Stale rows give no error, just the output of older weights mixed with the current bias and
      // layers.
      const float* r = rows.real.data() + std::size_t(a.halfkp[i]) * Width;
      for (int j = 0; j < Width; ++j) acc[j] += r[j];
    }
  }
  forward_layers(net, side_to_move, fw);
}

namespace {

// Rounds halves away from zero, then clamps before the cast, since converting a double outside T's
// range is undefined. For int8, 2.5 gives 3, -2.5 gives -3 and 200 gives 127.
template <typename T>
T saturate(double v) {
  const double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
  return T(std::clamp(std::round(v), lo, hi));
}

}  // namespace

// 1.0 becomes 127, and 0.5 becomes 63.5, rounded to 64.
std::int16_t quantise_row_weight(float w) { return saturate<std::int16_t>(double(w) * ActivationUnit); }

// One compiled body for every caller, so that the fast-math build cannot
// sum the three rows in different orders for training and for the export.
[[gnu::noinline]] void quantised_row(const Network& net, std::uint32_t halfkp, std::int16_t* out) {
  // Rounding comes after the summing, so the error is that of one rounding, not three: three
  // weights of 0.003 are 0.381 each and would round to 0 apart, but together they make 1.143 and
  // give 1.
  const float* w = net.row(halfkp);
  const float* v = net.row(virtual_of(halfkp));
  const float* g = net.row(region_of(halfkp));
  const float regional = net.use_regions ? 1.0f : 0.0f;
  for (int j = 0; j < Width; ++j) out[j] = quantise_row_weight(w[j] + v[j] + regional * g[j]);
}

void quantise_layers(const Network& net, QuantisedLayers& q) {
  const float* p = net.p.data();
  for (int j = 0; j < Width; ++j) q.ft_bias[j] = quantise_row_weight(p[Layout::ft_bias + j]);
  // A hidden sum is shifted down by 6 with rounding toward minus infinity;
  // half a step in the bias makes that a rounding to the nearest.
  const double bias_unit = double(HiddenWeightUnit) * ActivationUnit;
  for (int o = 0; o < Hidden; ++o) {
    // Bias units are weight times activation, 64 * 127 = 8128 for 1.0. A bias of 0.25 gives 2032 +
    // 32 = 2064, and 2064 >> 6 is 32, the nearest to 31.75; without the 32 it would be 31.
    q.b1[o] = saturate<std::int32_t>(p[Layout::b1 + o] * bias_unit + 32);
    for (int j = 0; j < Inputs; ++j)
      q.w1[o][j] = saturate<std::int8_t>(p[Layout::w1 + o * Inputs + j] * HiddenWeightUnit);
    q.b2[o] = saturate<std::int32_t>(p[Layout::b2 + o] * bias_unit + 32);
    for (int j = 0; j < Hidden; ++j)
      q.w2[o][j] = saturate<std::int8_t>(p[Layout::w2 + o * Hidden + j] * HiddenWeightUnit);
    // The scale is chosen so that a weight of 1.0 times a full activation of 127, divided by
    // OutputDivisor, makes OutputUnit; b3 below is added to those products and so carries the same
    // scale.
    q.w3[o] = saturate<std::int8_t>(p[Layout::w3 + o] * OutputWeightScale);
  }
  q.b3 = saturate<std::int32_t>(p[Layout::b3] * OutputUnit * double(OutputDivisor));
}

// Divides by the units quantise_layers multiplies with: a b1 of 2064 gives (2064 - 32) / 8128 =
// 0.25. An int8 of -128 becomes -2.0, exactly HiddenWeightMin, so clip_dense leaves it as it is.
// The transformer's rows are not touched here.
void dequantise_layers(const QuantisedLayers& q, Network& net) {
  float* p = net.p.data();
  for (int j = 0; j < Width; ++j) p[Layout::ft_bias + j] = float(q.ft_bias[j]) / ActivationUnit;
  const double bias_unit = double(HiddenWeightUnit) * ActivationUnit;
  for (int o = 0; o < Hidden; ++o) {
    // Without the half step that quantise_layers adds.
    p[Layout::b1 + o] = float((double(q.b1[o]) - 32) / bias_unit);
    for (int j = 0; j < Inputs; ++j) p[Layout::w1 + o * Inputs + j] = float(q.w1[o][j]) / HiddenWeightUnit;
    p[Layout::b2 + o] = float((double(q.b2[o]) - 32) / bias_unit);
    for (int j = 0; j < Hidden; ++j) p[Layout::w2 + o * Hidden + j] = float(q.w2[o][j]) / HiddenWeightUnit;
    p[Layout::w3 + o] = float(q.w3[o]) / OutputWeightScale;
  }
  p[Layout::b3] = float(double(q.b3) / (double(OutputUnit) * OutputDivisor));
}

namespace {

// The integer layers after the transformer, from its sums in `acc`.
void forward_quantised_layers(const QuantisedLayers& q, std::int32_t (&acc)[2][Width], int side_to_move, Forward& fw) {
  // The engine's sums are 16-bit and wrap.
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < Width; ++j) {
      // Cutting once at the end gives the same as wrapping after each addition, as both work
      // modulo 65536: 33000 becomes -32536 and is then clipped to 0. fw.acc takes the wrapped
      // value, so backward judges the clip by what was really computed.
      acc[c][j] = std::int16_t(acc[c][j]);
      fw.acc[c][j] = float(acc[c][j]) / ActivationUnit;
    }
  std::int32_t x[Inputs];
  for (int j = 0; j < Width; ++j) {
    x[j] = std::clamp(acc[side_to_move][j], 0, ActivationMax);
    x[Width + j] = std::clamp(acc[side_to_move ^ 1][j], 0, ActivationMax);
  }
  for (int j = 0; j < Inputs; ++j) fw.x[j] = float(x[j]) / ActivationUnit;
  // The hidden sums are read before the shift, where 1.0 is 64 * 127 = 8128, not 127.
  const float hidden_unit = HiddenWeightUnit * ActivationUnit;
  std::int32_t h1[Hidden], h2[Hidden];
  for (int o = 0; o < Hidden; ++o) {
    std::int32_t sum = q.b1[o];
    for (int j = 0; j < Inputs; ++j) sum += std::int32_t(q.w1[o][j]) * x[j];
    // The shift rounds down, so the clamp reaches 127 from a sum of 8128 on, the same point where
    // h1pre reaches 1.0 and backward stops the gradient.
    h1[o] = std::clamp(sum >> ActivationShift, 0, ActivationMax);
    fw.h1pre[o] = float(sum) / hidden_unit;
    fw.h1[o] = float(h1[o]) / ActivationUnit;
  }
  for (int o = 0; o < Hidden; ++o) {
    std::int32_t sum = q.b2[o];
    for (int j = 0; j < Hidden; ++j) sum += std::int32_t(q.w2[o][j]) * h1[j];
    h2[o] = std::clamp(sum >> ActivationShift, 0, ActivationMax);
    fw.h2pre[o] = float(sum) / hidden_unit;
    fw.h2[o] = float(h2[o]) / ActivationUnit;
  }
  std::int32_t out = q.b3;
  for (int j = 0; j < Hidden; ++j) out += std::int32_t(q.w3[j]) * h2[j];
  // Divides as integers first, dropping the fraction toward zero, so that fw.out is a whole number
  // of engine units over 600: 450 gives 0.75.
  fw.out = float(out / OutputDivisor) / OutputUnit;
}

// The integer pass with feature i's int16 row given by row_of(a, i, scratch).
template <typename RowOf>
void forward_quantised_with(const QuantisedLayers& q, const SampleFeatures& f, int side_to_move, Forward& fw,
                            RowOf row_of) {
  std::int32_t acc[2][Width];
  std::int16_t scratch[Width];
  for (int c = 0; c < 2; ++c) {
    for (int j = 0; j < Width; ++j) acc[c][j] = q.ft_bias[j];
    const ActiveFeatures& a = f.perspective[c];
    for (int i = 0; i < a.count; ++i) {
      // The row may live in `scratch`, which the next call overwrites, so it has to be added
      // before moving on.
      const std::int16_t* row = row_of(a, i, scratch);
      for (int j = 0; j < Width; ++j) acc[c][j] += row[j];
    }
  }
  forward_quantised_layers(q, acc, side_to_move, fw);
}

}  // namespace

void forward_quantised(const Network& net, const QuantisedLayers& q, const SampleFeatures& f, int side_to_move,
                       Forward& fw) {
  // Sums and rounds the rows afresh for each feature; `q` must still come from the same weights as
  // `net`.
  forward_quantised_with(q, f, side_to_move, fw, [&](const ActiveFeatures& a, int i, std::int16_t* scratch) {
    quantised_row(net, a.halfkp[i], scratch);
    return static_cast<const std::int16_t*>(scratch);
  });
}

// Takes no Network, so nothing ties `q` to `rows`: both must be made from the same weights,
// rows.quantised by sum_rows with `quantised` set.
void forward_quantised(const QuantisedLayers& q, const SummedRows& rows, const SampleFeatures& f, int side_to_move,
                       Forward& fw) {
  forward_quantised_with(q, f, side_to_move, fw, [&](const ActiveFeatures& a, int i, std::int16_t*) {
    return rows.quantised.data() + std::size_t(a.halfkp[i]) * Width;
  });
}

namespace {

// Engine units per unit of output before the tempo and the damping.
inline float output_gain(int material) { return OutputUnit * float(720 + material / 32) / 1024.0f; }
// 0 gives 1, 50 gives 0.5, and from 100 on it is 0: the value is then 0 whatever the output, and
// the sample yields no gradient.
inline float damping(int rule50) { return float(100 - std::min(rule50, 100)) / 100.0f; }

}  // namespace

// With material 9728 the gain is 600 * (720 + 304) / 1024 = 600, so an output of 0.5 at rule50 50
// gives (300 + 28) * 0.5 = 164. sample_loss differentiates this formula by hand, so a change here
// needs one there.
float engine_value(float out, int material, int rule50) {
  return (out * output_gain(material) + 28.0f) * damping(rule50);
}

LossTerms sample_loss(const LossConfig& cfg, const Sample& s, int material, float out) {
  const float scale = cfg.scale_cp * ValuePerCentipawn;
  const float value = engine_value(out, material, s.rule50);
  const float p = sigmoid(value / scale);
  // The score is taken as centipawns and squashed like the value, so both compare as expected
  // results: 400 at a scale_cp of 400 gives sigmoid(1), about 0.73.
  const float score_target = sigmoid(float(s.score) * ValuePerCentipawn / scale);
  // Maps -1, 0 and 1 to 0, 0.5 and 1, the sigmoid's range.
  const float result_target = 0.5f * float(s.result + 1);
  const float t = cfg.lambda * score_target + (1.0f - cfg.lambda) * result_target;
  const float diff = p - t;
  // The chain rule through the square and the sigmoid: p = 0.75 against t = 0.5 gives 2 * 0.25 *
  // 0.75 * 0.25 = 0.09375, over scale. The return adds the factors of engine_value; its constant
  // 28 drops out.
  const float d_value = 2.0f * diff * p * (1.0f - p) / scale;
  return {diff * diff, d_value * output_gain(material) * damping(s.rule50)};
}

void backward(const Network& net, const SampleFeatures& f, int side_to_move, const Forward& fw, float d_out,
              Gradients& g) {
  const float* p = net.p.data();
  float* d = g.dense.data();
  // Layout offsets count from the start of Network::p, while g.dense begins at ft_bias.
  auto at = [&](std::size_t offset) { return d + (offset - Layout::ft_bias); };

  float dh2[Hidden];
  *at(Layout::b3) += d_out;
  for (int j = 0; j < Hidden; ++j) {
    at(Layout::w3)[j] += d_out * fw.h2[j];
    // A clipped unit passes nothing further down, but its w3 weight has already taken its gradient
    // above, which is not zero when h2 is held at 1.
    const bool live = fw.h2pre[j] > 0.0f && fw.h2pre[j] < 1.0f;
    dh2[j] = live ? d_out * p[Layout::w3 + j] : 0.0f;
  }
  float dh1[Hidden] = {};
  for (int o = 0; o < Hidden; ++o) {
    if (dh2[o] == 0.0f) continue;
    at(Layout::b2)[o] += dh2[o];
    float* gw = at(Layout::w2) + o * Hidden;
    const float* w = p + Layout::w2 + o * Hidden;
    for (int j = 0; j < Hidden; ++j) {
      gw[j] += dh2[o] * fw.h1[j];
      dh1[j] += dh2[o] * w[j];
    }
  }
  float dx[Inputs] = {};
  for (int o = 0; o < Hidden; ++o) {
    const bool live = fw.h1pre[o] > 0.0f && fw.h1pre[o] < 1.0f;
    // dh1 is complete only after the whole loop over the second layer, so the clip of the first
    // layer is applied here and not there.
    if (!live || dh1[o] == 0.0f) continue;
    const float go = dh1[o];
    at(Layout::b1)[o] += go;
    float* gw = at(Layout::w1) + std::size_t(o) * Inputs;
    const float* w = p + Layout::w1 + std::size_t(o) * Inputs;
    for (int j = 0; j < Inputs; ++j) {
      gw[j] += go * fw.x[j];
      dx[j] += go * w[j];
    }
  }
  float* gbias = at(Layout::ft_bias);
  for (int half = 0; half < 2; ++half) {
    // Undoes the ordering of forward_layers: the first half of dx belongs to the mover's sum, the
    // second to the other colour's.
    const int c = half == 0 ? side_to_move : side_to_move ^ 1;
    const float* acc = fw.acc[c];
    float da[Width];
    bool any = false;
    for (int j = 0; j < Width; ++j) {
      da[j] = acc[j] > 0.0f && acc[j] < 1.0f ? dx[half * Width + j] : 0.0f;
      any |= da[j] != 0.0f;
    }
    // Leaving here also leaves the rows unmarked, so fold_shared_rows passes over them unless
    // another position touches them.
    if (!any) continue;
    for (int j = 0; j < Width; ++j) gbias[j] += da[j];
    const ActiveFeatures& a = f.perspective[c];
    // Each active row enters the sum with factor 1, so each takes `da` unchanged.
    for (int i = 0; i < a.count; ++i) {
      float* gr = g.rows.data() + std::size_t(a.halfkp[i]) * Width;
      for (int j = 0; j < Width; ++j) gr[j] += da[j];
      g.touched[a.halfkp[i]] = 1;
    }
  }
}

// `gradient` may point into `into.rows` itself, as it does in fold_shared_rows: it is a HalfKP row
// and the targets lie behind those. For king 2 and k = 5, the virtual target is HalfKPRows + 4.
void fold_row(const float* gradient, std::uint32_t r, Gradients& into, bool regions) {
  auto add = [&](std::uint32_t shared) {
    float* gr = into.rows.data() + std::size_t(shared) * Width;
    for (int j = 0; j < Width; ++j) gr[j] += gradient[j];
    into.touched[shared] = 1;
  };
  add(virtual_of(r));
  if (regions) add(region_of(r));
}

void fold_shared_rows(Gradients& g, bool regions) {
  // Ends before the shared rows, so the ones marked on the way aren't folded in turn. A second
  // call on the same gradients would add them twice.
  for (std::uint32_t r = 0; r < std::uint32_t(HalfKPRows); ++r)
    if (g.touched[r]) fold_row(g.rows.data() + std::size_t(r) * Width, r, g, regions);
}

void Optimiser::update(Network& net, std::size_t begin, std::size_t end, const float* g, float lr) {
  const double t = double(step);
  // `step` must be at least 1, since at 0 this is 0 / 0. At step 1 the factor is sqrt(0.001) /
  // 0.1, about 0.316, which makes a weight's first move about `lr` whatever its gradient's size.
  const float corrected = lr * float(std::sqrt(1.0 - std::pow(beta2, t)) / (1.0 - std::pow(beta1, t)));
  float* p = net.p.data();
  float* mm = m.data();
  float* vv = v.data();
  for (std::size_t i = begin; i < end; ++i) {
    // g[0] belongs to parameter `begin`, so Gradients::dense goes with begin = Layout::ft_bias.
    const float gi = g[i - begin];
    mm[i] = beta1 * mm[i] + (1.0f - beta1) * gi;
    vv[i] = beta2 * vv[i] + (1.0f - beta2) * gi * gi;
    // epsilon keeps the division defined for a weight that has had no gradient yet: 0 / 1e-8 moves
    // it by nothing.
    p[i] -= corrected * mm[i] / (std::sqrt(vv[i]) + epsilon);
  }
}

// Hidden weights are held to -2.0..1.984, that is -128..127 over 64. The biases b1, b2 and b3 are
// left alone, as they become int32.
void clip_dense(Network& net) {
  float* p = net.p.data();
  for (std::size_t i = 0; i < std::size_t(Hidden) * Inputs; ++i)
    p[Layout::w1 + i] = std::clamp(p[Layout::w1 + i], HiddenWeightMin, HiddenWeightMax);
  for (int i = 0; i < Hidden * Hidden; ++i)
    p[Layout::w2 + i] = std::clamp(p[Layout::w2 + i], HiddenWeightMin, HiddenWeightMax);
  for (int i = 0; i < Hidden; ++i) p[Layout::w3 + i] = std::clamp(p[Layout::w3 + i], OutputWeightMin, OutputWeightMax);
  for (int j = 0; j < Width; ++j)
    p[Layout::ft_bias + j] = std::clamp(p[Layout::ft_bias + j], -RowWeightLimit, RowWeightLimit);
}

// The limit is about 129, or 16383.5 in int16 units, so two rows at the limit sum to 32767 and
// still fit.
void clip_row(float* row) {
  for (int j = 0; j < Width; ++j) row[j] = std::clamp(row[j], -RowWeightLimit, RowWeightLimit);
}

bool all_finite(const std::vector<float>& numbers) {
  // By the bits: this file's fast-math build may take every float as finite.
  for (float f : numbers) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    // An exponent of all ones marks infinity and NaN in a 32-bit IEEE float: infinity is
    // 0x7F800000, while 1.0 is 0x3F800000 and passes.
    if ((bits & 0x7F800000u) == 0x7F800000u) return false;
  }
  return true;
}

namespace {

// The header's six words, the weights, the optimiser's two moments, then
// the CRC-32 of all the bytes before it.
constexpr std::uint64_t CheckpointMagic = 0x4d56545233ULL;  // "MVTR3"; the older forms had no check sum

}  // namespace

bool save_checkpoint(const std::string& path, const Network& net, const Optimiser& opt, const TrainingState& st,
                     std::string* error) {
  games::OutputFile out;
  if (!out.open(path)) {
    if (error) *error = out.error();
    return false;
  }
  std::uint64_t best;
  // Stored by its bits, so that a resumed run compares against exactly the same double.
  std::memcpy(&best, &st.best_validation, sizeof(best));
  // load_checkpoint reads these words by position, so their order is part of the file's form. The
  // step is needed for Adam's bias correction to go on where it stood.
  const std::uint64_t header[6] = {CheckpointMagic, Layout::total, std::uint64_t(st.epoch), st.rng, opt.step, best};
  std::uint32_t sum = 0;
  auto put = [&](const void* data, std::size_t size) {
    // The sum is carried from one piece to the next and so covers the header too; it is itself
    // written past `put`.
    sum = games::crc32(static_cast<const char*>(data), size, sum);
    out.write(static_cast<const char*>(data), size);
  };
  put(header, sizeof(header));
  for (const std::vector<float>* v : {&net.p, &opt.m, &opt.v}) put(v->data(), v->size() * sizeof(float));
  out.write(reinterpret_cast<const char*>(&sum), sizeof(sum));
  if (out.commit()) return true;
  if (error) *error = out.error();
  return false;
}

CheckpointRead load_checkpoint(const std::string& path, Network& net, Optimiser& opt, TrainingState& st,
                               std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return CheckpointRead::Missing;
    problem = std::strerror(errno);
    return CheckpointRead::Refused;
  }
  std::uint64_t header[6];
  std::uint32_t sum = 0, stored = 0;
  constexpr std::uint64_t expected = sizeof(header) + 3 * Layout::total * sizeof(float) + sizeof(sum);
  if (!in.read(reinterpret_cast<char*>(header), sizeof(header)))
    return problem = "cut short: " + std::to_string(in.gcount()) + " bytes, not even a header", CheckpointRead::Refused;
  // Dropping the low byte compares the magic without its last character, the form's digit, which
  // tells an older form from a foreign file.
  if (header[0] != CheckpointMagic)
    return problem = (header[0] >> 8 == CheckpointMagic >> 8
                          ? "an older checkpoint form, without the check sum that shows it whole"
                          : "not a checkpoint"),
           CheckpointRead::Refused;
  if (header[1] != Layout::total) return problem = "a checkpoint of another network layout", CheckpointRead::Refused;
  sum = games::crc32(reinterpret_cast<const char*>(header), sizeof(header));
  // Read whole into fresh room: a checkpoint cut short changes nothing.
  std::vector<float> p(Layout::total), m(Layout::total), v(Layout::total);
  for (std::vector<float>* part : {&p, &m, &v}) {
    const std::size_t bytes = part->size() * sizeof(float);
    if (!in.read(reinterpret_cast<char*>(part->data()), std::streamsize(bytes))) break;
    sum = games::crc32(reinterpret_cast<const char*>(part->data()), bytes, sum);
  }
  if (!in || !in.read(reinterpret_cast<char*>(&stored), sizeof(stored))) {
    // A failed stream reports its position as -1; cleared, it tells how far the file went.
    in.clear();
    return problem = "cut short at " + std::to_string(std::uint64_t(in.tellg())) + " of " + std::to_string(expected) +
                     " bytes",
           CheckpointRead::Refused;
  }
  // Length is settled before the sum is compared, so that a file of the wrong size is reported as
  // that and not as damaged.
  if (in.peek() != std::char_traits<char>::eof())
    return problem = "longer than a checkpoint of " + std::to_string(expected) + " bytes", CheckpointRead::Refused;
  if (stored != sum) return problem = "damaged: its check sum does not match", CheckpointRead::Refused;
  // A sum only shows the file as it was written: a run must never go on
  // from numbers that are not.
  if (!all_finite(p) || !all_finite(m) || !all_finite(v))
    return problem = "it holds numbers that are not finite", CheckpointRead::Refused;
  // From here on nothing can refuse the file, and swapping needs no new memory, so the caller's
  // network, moments and state change together.
  net.p.swap(p);
  opt.m.swap(m);
  opt.v.swap(v);
  st.epoch = int(header[2]);
  st.rng = header[3];
  opt.step = header[4];
  std::memcpy(&st.best_validation, &header[5], sizeof(double));
  return CheckpointRead::Loaded;
}

}  // namespace marvolt::trainer
