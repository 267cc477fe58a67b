// The forward pass. Every sum is exact in 32 bits (wrapping only for biases
// at the ends of the range, identically in both forms), and the pairwise
// 16-bit products of the vector form cannot saturate: inputs are at most
// 127 and weights at least -128.
#include "eval/network/layers.h"

#include <algorithm>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "board/position.h"
#include "eval/network/accumulator.h"

namespace marvolt {

namespace {

// Modular 32-bit sums, as the vector registers compute them.
inline std::int32_t wrapping_dot(std::int32_t bias, const std::int8_t* weights, const std::uint8_t* input, int n) {
  std::uint32_t sum = std::uint32_t(bias);
  for (int j = 0; j < n; ++j) sum += std::uint32_t(std::int32_t(weights[j]) * std::int32_t(input[j]));
  return std::int32_t(sum);
}

inline std::uint8_t clipped_activation(std::int32_t sum) {
  return std::uint8_t(std::clamp(sum >> ActivationShift, 0, 127));
}

}  // namespace

Value propagate_scalar(const LayerParameters& lp, const std::int16_t* us, const std::int16_t* them) {
  std::uint8_t input[TransformerInputs];
  for (int i = 0; i < TransformedSize; ++i) {
    input[i] = std::uint8_t(std::clamp<int>(us[i], 0, 127));
    input[TransformedSize + i] = std::uint8_t(std::clamp<int>(them[i], 0, 127));
  }
  std::uint8_t act1[HiddenSize], act2[HiddenSize];
  for (int o = 0; o < HiddenSize; ++o)
    act1[o] = clipped_activation(wrapping_dot(lp.hidden1_biases[o], lp.hidden1_weights[o], input, TransformerInputs));
  for (int o = 0; o < HiddenSize; ++o)
    act2[o] = clipped_activation(wrapping_dot(lp.hidden2_biases[o], lp.hidden2_weights[o], act1, HiddenSize));
  return wrapping_dot(lp.output_bias, lp.output_weights, act2, HiddenSize) / OutputDivisor;
}

#if defined(__AVX2__)

namespace {

inline __m256i load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// 16-bit sums saturated to 8 bits and floored at 0: clamp to 0..127. The
// packing interleaves the 128-bit halves; the permutation restores order.
inline void transform(const std::int16_t* values, std::uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < TransformedSize; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i + 16));
    __m256i packed = _mm256_max_epi8(_mm256_packs_epi16(a, b), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
}

// Eight 32-bit sums of unsigned bytes times signed bytes over 32 inputs.
inline __m256i dot_chunk(__m256i input, const std::int8_t* weights) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(input, load(weights)), _mm256_set1_epi16(1));
}

// 32 outputs of an affine layer; four outputs are reduced together.
template <int Inputs>
void affine(const std::int8_t (*weights)[Inputs], const std::int32_t* biases, const std::uint8_t* input,
            std::int32_t* out) {
  constexpr int Chunks = Inputs / 32;
  for (int o = 0; o < HiddenSize; o += 4) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (int c = 0; c < Chunks; ++c) {
      __m256i x = load(input + 32 * c);
      s0 = _mm256_add_epi32(s0, dot_chunk(x, weights[o] + 32 * c));
      s1 = _mm256_add_epi32(s1, dot_chunk(x, weights[o + 1] + 32 * c));
      s2 = _mm256_add_epi32(s2, dot_chunk(x, weights[o + 2] + 32 * c));
      s3 = _mm256_add_epi32(s3, dot_chunk(x, weights[o + 3] + 32 * c));
    }
    __m256i t = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
    __m128i r = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    r = _mm_add_epi32(r, _mm_load_si128(reinterpret_cast<const __m128i*>(biases + o)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + o), r);
  }
}

// clamp(sum >> 6, 0, 127) for 32 sums, by saturating packs.
inline __m256i clipped_relu(const std::int32_t* sums) {
  __m256i a = _mm256_srai_epi32(load(sums), ActivationShift);
  __m256i b = _mm256_srai_epi32(load(sums + 8), ActivationShift);
  __m256i c = _mm256_srai_epi32(load(sums + 16), ActivationShift);
  __m256i d = _mm256_srai_epi32(load(sums + 24), ActivationShift);
  __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  packed = _mm256_max_epi8(packed, _mm256_setzero_si256());
  return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

}  // namespace

Value propagate(const LayerParameters& lp, const std::int16_t* us, const std::int16_t* them) {
  alignas(64) std::uint8_t input[TransformerInputs];
  alignas(64) std::int32_t sum1[HiddenSize], sum2[HiddenSize];
  alignas(64) std::uint8_t act1[HiddenSize], act2[HiddenSize];
  transform(us, input);
  transform(them, input + TransformedSize);
  affine<TransformerInputs>(lp.hidden1_weights, lp.hidden1_biases, input, sum1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(act1), clipped_relu(sum1));
  affine<HiddenSize>(lp.hidden2_weights, lp.hidden2_biases, act1, sum2);
  _mm256_store_si256(reinterpret_cast<__m256i*>(act2), clipped_relu(sum2));

  __m256i p = dot_chunk(load(act2), lp.output_weights);
  __m128i q = _mm_add_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0x4E));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1));
  std::int32_t out = std::int32_t(std::uint32_t(_mm_cvtsi128_si32(q)) + std::uint32_t(lp.output_bias));
  return out / OutputDivisor;
}

#else

Value propagate(const LayerParameters& lp, const std::int16_t* us, const std::int16_t* them) {
  return propagate_scalar(lp, us, them);
}

#endif

Value network_score(Position& pos) {
  sync_accumulator(pos, White);
  sync_accumulator(pos, Black);
  const FeatureAccumulator& acc = pos.state()->accumulator;
  Color us = pos.side_to_move();
  return propagate(*layer_parameters(), acc.values[us], acc.values[opposite(us)]);
}

Value network_score_scalar(Position& pos) {
  sync_accumulator(pos, White);
  sync_accumulator(pos, Black);
  const FeatureAccumulator& acc = pos.state()->accumulator;
  Color us = pos.side_to_move();
  return propagate_scalar(*layer_parameters(), acc.values[us], acc.values[opposite(us)]);
}

}  // namespace marvolt
