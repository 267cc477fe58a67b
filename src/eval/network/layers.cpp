// The forward pass. Every sum is exact in 32 bits (wrapping only for biases
// at the ends of the range, identically in both forms), and the pairwise
// 16-bit products of the vector forms cannot saturate: inputs are at most
// 127 and weights at least -128. Each instruction set has its own form
// (AVX-512 with or without VNNI, AVX2, SSE4.1, NEON, WebAssembly SIMD)
// beside the scalar one.
#include "eval/network/layers.h"

#include <algorithm>

#if defined(__AVX512F__) && defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some results from a register left
// undefined on purpose, and then warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "board/position.h"
#include "eval/network/accumulator.h"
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

#if defined(__AVX2__)

namespace {

inline __m256i load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// 16-bit sums saturated to 8 bits and floored at 0: clamp to 0..127. The
// packing interleaves the 128-bit halves; the permutation restores order.
inline void transform(const std::int16_t* values, std::uint8_t* out) {
#if defined(MARVOLT_AVX512BW)
  // The same in 512 bits: the packing interleaves four 128-bit quarters.
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  for (int i = 0; i < TransformedSize; i += 64) {
    __m512i a = _mm512_loadu_si512(values + i);
    __m512i b = _mm512_loadu_si512(values + i + 32);
    __m512i packed = _mm512_max_epi8(_mm512_packs_epi16(a, b), _mm512_setzero_si512());
    _mm512_storeu_si512(out + i, _mm512_permutexvar_epi64(order, packed));
  }
#else
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < TransformedSize; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i + 16));
    __m256i packed = _mm256_max_epi8(_mm256_packs_epi16(a, b), zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
#endif
}

// Eight 32-bit sums of unsigned bytes times signed bytes over 32 inputs.
// VNNI multiplies and adds the four products of each sum in one step; the
// sum is the same since the pairwise 16-bit sums never saturate.
inline __m256i dot_chunk(__m256i input, const std::int8_t* weights) {
#if defined(MARVOLT_AVX512VNNI)
  return _mm256_dpbusd_epi32(_mm256_setzero_si256(), input, load(weights));
#else
  return _mm256_madd_epi16(_mm256_maddubs_epi16(input, load(weights)), _mm256_set1_epi16(1));
#endif
}

// Four sets of eight sums reduced to the four outputs o..o+3, plus biases.
inline void reduce_four(__m256i s0, __m256i s1, __m256i s2, __m256i s3, const std::int32_t* biases, std::int32_t* out) {
  __m256i t = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
  __m128i r = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
  r = _mm_add_epi32(r, _mm_load_si128(reinterpret_cast<const __m128i*>(biases)));
  _mm_store_si128(reinterpret_cast<__m128i*>(out), r);
}

// 32 outputs of an affine layer; four outputs are reduced together.
template <int Inputs>
void affine(const std::int8_t (*weights)[Inputs], const std::int32_t* biases, const std::uint8_t* input,
            std::int32_t* out) {
#if defined(MARVOLT_AVX512BW)
  if constexpr (Inputs % 64 == 0) {
    // 64 inputs a step, sixteen sums per output folded to eight at the end.
    constexpr int Chunks = Inputs / 64;
    for (int o = 0; o < HiddenSize; o += 4) {
      __m512i s[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
      for (int c = 0; c < Chunks; ++c) {
        __m512i x = _mm512_loadu_si512(input + 64 * c);
        for (int k = 0; k < 4; ++k) {
          __m512i w = _mm512_loadu_si512(weights[o + k] + 64 * c);
#if defined(MARVOLT_AVX512VNNI)
          s[k] = _mm512_dpbusd_epi32(s[k], x, w);
#else
          s[k] = _mm512_add_epi32(s[k], _mm512_madd_epi16(_mm512_maddubs_epi16(x, w), _mm512_set1_epi16(1)));
#endif
        }
      }
      __m256i h[4];
      for (int k = 0; k < 4; ++k)
        h[k] = _mm256_add_epi32(_mm512_castsi512_si256(s[k]), _mm512_extracti64x4_epi64(s[k], 1));
      reduce_four(h[0], h[1], h[2], h[3], biases + o, out + o);
    }
    return;
  }
#endif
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
    reduce_four(s0, s1, s2, s3, biases + o, out + o);
  }
}

// clamp(sum >> 6, 0, 127) for 32 sums, by saturating packs.
inline void clipped_relu(const std::int32_t* sums, std::uint8_t* out) {
  __m256i a = _mm256_srai_epi32(load(sums), ActivationShift);
  __m256i b = _mm256_srai_epi32(load(sums + 8), ActivationShift);
  __m256i c = _mm256_srai_epi32(load(sums + 16), ActivationShift);
  __m256i d = _mm256_srai_epi32(load(sums + 24), ActivationShift);
  __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  packed = _mm256_max_epi8(packed, _mm256_setzero_si256());
  packed = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), packed);
}

// The output's sum of 32 activations times weights, without the bias.
inline std::uint32_t output_dot(const std::uint8_t* act, const std::int8_t* weights) {
  __m256i p = dot_chunk(load(act), weights);
  __m128i q = _mm_add_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0x4E));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1));
  return std::uint32_t(_mm_cvtsi128_si32(q));
}

}  // namespace

#define MARVOLT_VECTOR_PROPAGATE 1

#elif defined(__SSE4_1__)

namespace {

inline __m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

// clamp to 0..127 by saturating packs, sixteen values a step.
inline void transform(const std::int16_t* values, std::uint8_t* out) {
  for (int i = 0; i < TransformedSize; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i + 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm_max_epi8(_mm_packs_epi16(a, b), _mm_setzero_si128()));
  }
}

// Four 32-bit sums of unsigned bytes times signed bytes over 16 inputs.
inline __m128i dot_chunk(__m128i input, const std::int8_t* weights) {
  return _mm_madd_epi16(_mm_maddubs_epi16(input, load(weights)), _mm_set1_epi16(1));
}

template <int Inputs>
void affine(const std::int8_t (*weights)[Inputs], const std::int32_t* biases, const std::uint8_t* input,
            std::int32_t* out) {
  constexpr int Chunks = Inputs / 16;
  for (int o = 0; o < HiddenSize; o += 4) {
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    for (int c = 0; c < Chunks; ++c) {
      __m128i x = load(input + 16 * c);
      s0 = _mm_add_epi32(s0, dot_chunk(x, weights[o] + 16 * c));
      s1 = _mm_add_epi32(s1, dot_chunk(x, weights[o + 1] + 16 * c));
      s2 = _mm_add_epi32(s2, dot_chunk(x, weights[o + 2] + 16 * c));
      s3 = _mm_add_epi32(s3, dot_chunk(x, weights[o + 3] + 16 * c));
    }
    __m128i r = _mm_hadd_epi32(_mm_hadd_epi32(s0, s1), _mm_hadd_epi32(s2, s3));
    r = _mm_add_epi32(r, load(biases + o));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + o), r);
  }
}

// clamp(sum >> 6, 0, 127) for 32 sums, by saturating packs.
inline void clipped_relu(const std::int32_t* sums, std::uint8_t* out) {
  for (int i = 0; i < HiddenSize; i += 16) {
    __m128i a = _mm_srai_epi32(load(sums + i), ActivationShift);
    __m128i b = _mm_srai_epi32(load(sums + i + 4), ActivationShift);
    __m128i c = _mm_srai_epi32(load(sums + i + 8), ActivationShift);
    __m128i d = _mm_srai_epi32(load(sums + i + 12), ActivationShift);
    __m128i packed = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm_max_epi8(packed, _mm_setzero_si128()));
  }
}

// The output's sum of 32 activations times weights, without the bias.
inline std::uint32_t output_dot(const std::uint8_t* act, const std::int8_t* weights) {
  __m128i q = _mm_add_epi32(dot_chunk(load(act), weights), dot_chunk(load(act + 16), weights + 16));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0x4E));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1));
  return std::uint32_t(_mm_cvtsi128_si32(q));
}

}  // namespace

#define MARVOLT_VECTOR_PROPAGATE 1

#elif defined(__ARM_NEON)

namespace {

// clamp to 0..127: saturate to signed bytes, floor at 0.
inline void transform(const std::int16_t* values, std::uint8_t* out) {
  for (int i = 0; i < TransformedSize; i += 16) {
    int8x16_t packed = vcombine_s8(vqmovn_s16(vld1q_s16(values + i)), vqmovn_s16(vld1q_s16(values + i + 8)));
    vst1q_u8(out + i, vreinterpretq_u8_s8(vmaxq_s8(packed, vdupq_n_s8(0))));
  }
}

// Four 32-bit partial sums of 16 inputs times weights, added to sum. The
// inputs are at most 127, so they read as signed bytes, and two products
// (at most 127 x 128 each) add up exactly in 16 bits.
inline int32x4_t dot_chunk(int32x4_t sum, const std::uint8_t* input, const std::int8_t* weights) {
  int8x16_t x = vreinterpretq_s8_u8(vld1q_u8(input));
  int8x16_t w = vld1q_s8(weights);
  int16x8_t products = vmull_s8(vget_low_s8(x), vget_low_s8(w));
  products = vmlal_high_s8(products, x, w);
  return vpadalq_s16(sum, products);
}

template <int Inputs>
void affine(const std::int8_t (*weights)[Inputs], const std::int32_t* biases, const std::uint8_t* input,
            std::int32_t* out) {
  for (int o = 0; o < HiddenSize; o += 4) {
    int32x4_t s0 = vdupq_n_s32(0), s1 = s0, s2 = s0, s3 = s0;
    for (int j = 0; j < Inputs; j += 16) {
      s0 = dot_chunk(s0, input + j, weights[o] + j);
      s1 = dot_chunk(s1, input + j, weights[o + 1] + j);
      s2 = dot_chunk(s2, input + j, weights[o + 2] + j);
      s3 = dot_chunk(s3, input + j, weights[o + 3] + j);
    }
    int32x4_t r = vpaddq_s32(vpaddq_s32(s0, s1), vpaddq_s32(s2, s3));
    vst1q_s32(out + o, vaddq_s32(r, vld1q_s32(biases + o)));
  }
}

// clamp(sum >> 6, 0, 127) for 32 sums, by saturating narrowing.
inline void clipped_relu(const std::int32_t* sums, std::uint8_t* out) {
  for (int i = 0; i < HiddenSize; i += 16) {
    int16x8_t low = vcombine_s16(vqmovn_s32(vshrq_n_s32(vld1q_s32(sums + i), ActivationShift)),
                                 vqmovn_s32(vshrq_n_s32(vld1q_s32(sums + i + 4), ActivationShift)));
    int16x8_t high = vcombine_s16(vqmovn_s32(vshrq_n_s32(vld1q_s32(sums + i + 8), ActivationShift)),
                                  vqmovn_s32(vshrq_n_s32(vld1q_s32(sums + i + 12), ActivationShift)));
    int8x16_t packed = vcombine_s8(vqmovn_s16(low), vqmovn_s16(high));
    vst1q_u8(out + i, vreinterpretq_u8_s8(vmaxq_s8(packed, vdupq_n_s8(0))));
  }
}

// The output's sum of 32 activations times weights, without the bias.
inline std::uint32_t output_dot(const std::uint8_t* act, const std::int8_t* weights) {
  return std::uint32_t(vaddvq_s32(dot_chunk(dot_chunk(vdupq_n_s32(0), act, weights), act + 16, weights + 16)));
}

}  // namespace

#define MARVOLT_VECTOR_PROPAGATE 1

#elif defined(__wasm_simd128__)

namespace {

// clamp to 0..127: saturate to signed bytes, floor at 0. The narrowing
// keeps the lanes in order.
inline void transform(const std::int16_t* values, std::uint8_t* out) {
  for (int i = 0; i < TransformedSize; i += 16) {
    v128_t packed = wasm_i8x16_narrow_i16x8(wasm_v128_load(values + i), wasm_v128_load(values + i + 8));
    wasm_v128_store(out + i, wasm_i8x16_max(packed, wasm_i8x16_splat(0)));
  }
}

// Four 32-bit partial sums of 16 inputs times weights, added to sum. The
// inputs are at most 127, so they read as signed bytes; a product from the
// low half and one from the high half (at most 127 x 128 each) add up
// exactly in 16 bits before the pairs are widened.
inline v128_t dot_chunk(v128_t sum, const std::uint8_t* input, const std::int8_t* weights) {
  v128_t x = wasm_v128_load(input);
  v128_t w = wasm_v128_load(weights);
  v128_t products = wasm_i16x8_add(wasm_i16x8_extmul_low_i8x16(x, w), wasm_i16x8_extmul_high_i8x16(x, w));
  return wasm_i32x4_add(sum, wasm_i32x4_extadd_pairwise_i16x8(products));
}

// The four lanes of a, b, c and d summed: one sum per vector, in order.
inline v128_t reduce_four(v128_t a, v128_t b, v128_t c, v128_t d) {
  v128_t ab = wasm_i32x4_add(wasm_i32x4_shuffle(a, b, 0, 2, 4, 6), wasm_i32x4_shuffle(a, b, 1, 3, 5, 7));
  v128_t cd = wasm_i32x4_add(wasm_i32x4_shuffle(c, d, 0, 2, 4, 6), wasm_i32x4_shuffle(c, d, 1, 3, 5, 7));
  return wasm_i32x4_add(wasm_i32x4_shuffle(ab, cd, 0, 2, 4, 6), wasm_i32x4_shuffle(ab, cd, 1, 3, 5, 7));
}

template <int Inputs>
void affine(const std::int8_t (*weights)[Inputs], const std::int32_t* biases, const std::uint8_t* input,
            std::int32_t* out) {
  for (int o = 0; o < HiddenSize; o += 4) {
    v128_t s0 = wasm_i32x4_splat(0), s1 = s0, s2 = s0, s3 = s0;
    for (int j = 0; j < Inputs; j += 16) {
      s0 = dot_chunk(s0, input + j, weights[o] + j);
      s1 = dot_chunk(s1, input + j, weights[o + 1] + j);
      s2 = dot_chunk(s2, input + j, weights[o + 2] + j);
      s3 = dot_chunk(s3, input + j, weights[o + 3] + j);
    }
    wasm_v128_store(out + o, wasm_i32x4_add(reduce_four(s0, s1, s2, s3), wasm_v128_load(biases + o)));
  }
}

// clamp(sum >> 6, 0, 127) for 32 sums, by saturating narrowing.
inline void clipped_relu(const std::int32_t* sums, std::uint8_t* out) {
  for (int i = 0; i < HiddenSize; i += 16) {
    v128_t low = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_v128_load(sums + i), ActivationShift),
                                         wasm_i32x4_shr(wasm_v128_load(sums + i + 4), ActivationShift));
    v128_t high = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_v128_load(sums + i + 8), ActivationShift),
                                          wasm_i32x4_shr(wasm_v128_load(sums + i + 12), ActivationShift));
    wasm_v128_store(out + i, wasm_i8x16_max(wasm_i8x16_narrow_i16x8(low, high), wasm_i8x16_splat(0)));
  }
}

// The output's sum of 32 activations times weights, without the bias.
inline std::uint32_t output_dot(const std::uint8_t* act, const std::int8_t* weights) {
  v128_t q = dot_chunk(dot_chunk(wasm_i32x4_splat(0), act, weights), act + 16, weights + 16);
  return std::uint32_t(wasm_i32x4_extract_lane(q, 0)) + std::uint32_t(wasm_i32x4_extract_lane(q, 1)) +
         std::uint32_t(wasm_i32x4_extract_lane(q, 2)) + std::uint32_t(wasm_i32x4_extract_lane(q, 3));
}

}  // namespace

#define MARVOLT_VECTOR_PROPAGATE 1

#endif

#if defined(MARVOLT_VECTOR_PROPAGATE)

// The build's vector form, from the pieces above.
Value propagate(const LayerParameters& lp, const std::int16_t* us, const std::int16_t* them) {
  alignas(64) std::uint8_t input[TransformerInputs];
  alignas(64) std::int32_t sum1[HiddenSize], sum2[HiddenSize];
  alignas(64) std::uint8_t act1[HiddenSize], act2[HiddenSize];
  transform(us, input);
  transform(them, input + TransformedSize);
  affine<TransformerInputs>(lp.hidden1_weights, lp.hidden1_biases, input, sum1);
  clipped_relu(sum1, act1);
  affine<HiddenSize>(lp.hidden2_weights, lp.hidden2_biases, act1, sum2);
  clipped_relu(sum2, act2);
  std::int32_t out = std::int32_t(output_dot(act2, lp.output_weights) + std::uint32_t(lp.output_bias));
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
