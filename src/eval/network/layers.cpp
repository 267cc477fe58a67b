// The forward pass. Every sum is exact in 32 bits (wrapping only for biases
// at the ends of the range, identically in both forms), and the pairwise
// 16-bit products of the vector forms cannot saturate: inputs are at most
// 127 and weights at least -128. The vector form is written once over the
// build's registers (eval/network/vector.h), beside the scalar reference.
#include "eval/network/layers.h"

#include <algorithm>

#if defined(__AVX512F__) && defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some results from a register left
// undefined on purpose, and then warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "board/position.h"
#include "eval/network/accumulator.h"
#include "eval/network/network.h"
#include "eval/network/vector.h"

namespace marvolt {

namespace {

// Modular 32-bit sums, as the vector registers compute them.
inline std::int32_t wrapping_dot(std::int32_t bias, const std::int8_t* weights, const std::uint8_t* input, int n) {
  std::uint32_t sum = std::uint32_t(bias);
  for (int j = 0; j < n; ++j) sum += std::uint32_t(std::int32_t(weights[j]) * std::int32_t(input[j]));
  return std::int32_t(sum);
}

inline std::uint8_t clipped_activation(std::int32_t sum) {
  return std::uint8_t(std::clamp(sum >> ActivationShift, 0, ActivationMax));
}

}  // namespace

Value propagate_scalar(const LayerParameters& lp, const std::int16_t* us, const std::int16_t* them) {
  std::uint8_t input[TransformerInputs];
  for (int i = 0; i < TransformedSize; ++i) {
    input[i] = std::uint8_t(std::clamp<int>(us[i], 0, ActivationMax));
    input[TransformedSize + i] = std::uint8_t(std::clamp<int>(them[i], 0, ActivationMax));
  }
  std::uint8_t act1[HiddenSize], act2[HiddenSize];
  for (int o = 0; o < HiddenSize; ++o)
    act1[o] = clipped_activation(wrapping_dot(lp.hidden1_biases[o], lp.hidden1_weights[o], input, TransformerInputs));
  for (int o = 0; o < HiddenSize; ++o)
    act2[o] = clipped_activation(wrapping_dot(lp.hidden2_biases[o], lp.hidden2_weights[o], act1, HiddenSize));
  return wrapping_dot(lp.output_bias, lp.output_weights, act2, HiddenSize) / OutputDivisor;
}

#if defined(MARVOLT_VECTOR)

namespace {

// The transformer's sums of one perspective clamped to 0..127.
template <class V>
inline void clip_transformed(const std::int16_t* values, std::uint8_t* out) {
  static_assert(TransformedSize % V::Width == 0);
  for (int i = 0; i < TransformedSize; i += V::Width) V::clip_values(values + i, out + i);
}

// The 32 sums of an affine layer; four outputs share each load of the
// inputs and are reduced together.
template <class V, int Inputs>
inline void affine(const std::int8_t (*weights)[Inputs], const std::int32_t* biases, const std::uint8_t* input,
                   std::int32_t* out) {
  static_assert(Inputs % V::Width == 0 && HiddenSize % 4 == 0);
  for (int o = 0; o < HiddenSize; o += 4) {
    typename V::Sums s0 = V::zero(), s1 = s0, s2 = s0, s3 = s0;
    for (int j = 0; j < Inputs; j += V::Width) {
      typename V::Input x = V::load_input(input + j);
      s0 = V::dot_add(s0, x, weights[o] + j);
      s1 = V::dot_add(s1, x, weights[o + 1] + j);
      s2 = V::dot_add(s2, x, weights[o + 2] + j);
      s3 = V::dot_add(s3, x, weights[o + 3] + j);
    }
    V::reduce_four(s0, s1, s2, s3, biases + o, out + o);
  }
}

template <class V>
inline void clipped_relu(const std::int32_t* sums, std::uint8_t* out) {
  static_assert(HiddenSize % V::Width == 0);
  for (int i = 0; i < HiddenSize; i += V::Width) V::clip_sums(sums + i, out + i);
}

// The output's sum of 32 activations times weights, without the bias.
template <class V>
inline std::uint32_t output_dot(const std::uint8_t* act, const std::int8_t* weights) {
  typename V::Sums s = V::zero();
  for (int j = 0; j < HiddenSize; j += V::Width) s = V::dot_add(s, V::load_input(act + j), weights + j);
  return V::reduce_sum(s);
}

}  // namespace

// The build's vector form, from the steps above.
Value propagate(const LayerParameters& lp, const std::int16_t* us, const std::int16_t* them) {
  alignas(64) std::uint8_t input[TransformerInputs];
  alignas(64) std::int32_t sum1[HiddenSize], sum2[HiddenSize];
  alignas(64) std::uint8_t act1[HiddenSize], act2[HiddenSize];
  clip_transformed<WideVector>(us, input);
  clip_transformed<WideVector>(them, input + TransformedSize);
  affine<WideVector, TransformerInputs>(lp.hidden1_weights, lp.hidden1_biases, input, sum1);
  clipped_relu<NarrowVector>(sum1, act1);
  affine<NarrowVector, HiddenSize>(lp.hidden2_weights, lp.hidden2_biases, act1, sum2);
  clipped_relu<NarrowVector>(sum2, act2);
  std::int32_t out = std::int32_t(output_dot<NarrowVector>(act2, lp.output_weights) + std::uint32_t(lp.output_bias));
  return out / OutputDivisor;
}

#else

Value propagate(const LayerParameters& lp, const std::int16_t* us, const std::int16_t* them) {
  return propagate_scalar(lp, us, them);
}

#endif

Value network_score(Position& pos, const Network& net) {
  sync_accumulator(pos, White, net);
  sync_accumulator(pos, Black, net);
  const FeatureAccumulator& acc = pos.state()->accumulator;
  Color us = pos.side_to_move();
  return propagate(net.layers(), acc.values[us], acc.values[opposite(us)]);
}

Value network_score_scalar(Position& pos, const Network& net) {
  sync_accumulator(pos, White, net);
  sync_accumulator(pos, Black, net);
  const FeatureAccumulator& acc = pos.state()->accumulator;
  Color us = pos.side_to_move();
  return propagate_scalar(net.layers(), acc.values[us], acc.values[opposite(us)]);
}

}  // namespace marvolt
