// The vector instructions the network's forward pass and accumulator
// updates are compiled with, and which of their forms the build has:
// MARVOLT_AVX512BW for the 512-bit forms, MARVOLT_AVX512VNNI for the ones
// that multiply and add bytes in one step.
//
// A checking build (CMake's MARVOLT_EMULATE, which defines
// MARVOLT_EMULATED_AVX512 as 1, or 2 with VNNI) compiles the AVX-512 forms
// on an AVX2 processor through SIMDe's portable versions of the
// instructions: the forms' results can then be compared with the others on
// any machine. The engine proper never includes SIMDe.
//
// The accumulator's updates (accumulator.cpp) and the forward pass
// (layers.cpp) are written once over the registers below: each names its
// width and the few steps they need, all of them exact integer arithmetic,
// so that every form gives the scalar reference's values. WideVector serves
// the accumulator, the transformer's output and the first layer,
// NarrowVector the 32-wide layers behind it (on AVX-512 the 256-bit
// registers, since 32 activations fill one).
#pragma once

#include <cstdint>

#include "eval/network/parameters.h"

#if defined(MARVOLT_EMULATED_AVX512)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
// SIMDe 0.7.4 gives the plain name the masked form's four arguments.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16(a, b)
#define MARVOLT_AVX512BW 1
#if MARVOLT_EMULATED_AVX512 == 2
#define MARVOLT_AVX512VNNI 1
#endif
#elif defined(__SSE4_1__)
#include <immintrin.h>
#if defined(__AVX512BW__)
#define MARVOLT_AVX512BW 1
#endif
#if defined(__AVX512VNNI__) && defined(__AVX512VL__) && defined(__AVX512BW__)
#define MARVOLT_AVX512VNNI 1
#endif
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace marvolt {

// The instruction set of the build's vector form.
#if defined(MARVOLT_EMULATED_AVX512) && defined(MARVOLT_AVX512VNNI)
inline constexpr const char* NetworkCodeName = "AVX-512 VNNI (emulated)";
#elif defined(MARVOLT_EMULATED_AVX512)
inline constexpr const char* NetworkCodeName = "AVX-512BW (emulated)";
#elif defined(MARVOLT_AVX512VNNI)
inline constexpr const char* NetworkCodeName = "AVX-512 VNNI";
#elif defined(MARVOLT_AVX512BW)
inline constexpr const char* NetworkCodeName = "AVX-512BW";
#elif defined(__AVX2__)
inline constexpr const char* NetworkCodeName = "AVX2";
#elif defined(__SSE4_1__)
inline constexpr const char* NetworkCodeName = "SSE4.1";
#elif defined(__ARM_NEON)
inline constexpr const char* NetworkCodeName = "NEON";
#elif defined(__wasm_simd128__)
inline constexpr const char* NetworkCodeName = "WebAssembly SIMD128";
#else
inline constexpr const char* NetworkCodeName = "scalar";
#endif

#if defined(__SSE4_1__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
#define MARVOLT_VECTOR 1
#endif

// Each register type offers, for Width bytes:
//   Input load_input(p)             Width activations (unsigned bytes)
//   Sums zero()                     32-bit sums, all 0
//   Sums dot_add(sums, x, w)        sums plus the products of x and the Width
//                                   signed weights at w, spread over the lanes
//   reduce_four(s0..s3, b, out)     out[k] = b[k] + all lanes of sk, k = 0..3
//   reduce_sum(s)                   all lanes of s, wrapping
//   clip_values(v, out)             Width 16-bit values clamped to 0..127
//   clip_sums(s, out)               Width 32-bit sums shifted down by
//                                   ActivationShift, clamped to 0..127
// and a WideVector the accumulator's 16-bit lanes:
//   Lanes, LaneCount                a register of LaneCount lanes
//   RegisterCount                   how many registers the instruction set has
//   load_lanes, store_lanes, add_lanes, subtract_lanes
//                                   sums that wrap like the scalar ones
// Activations, sums and weight rows are aligned to the width, accumulator
// values to 32 bytes (the 512-bit forms load them unaligned; the values the
// forward pass clips need not be aligned at all). Products of an
// activation (at most 127) and a weight (at least -128) add up in pairs
// exactly in 16 bits, so the saturating pairwise instructions never
// saturate; the 32-bit sums wrap like the scalar ones.

#if defined(MARVOLT_AVX512BW)
struct X86Vector512 {
  using Input = __m512i;
  using Sums = __m512i;
  static constexpr int Width = 64;
  using Lanes = __m512i;
  static constexpr int LaneCount = 32, RegisterCount = 32;
  static Lanes load_lanes(const std::int16_t* p) { return _mm512_loadu_si512(p); }
  static void store_lanes(std::int16_t* p, Lanes v) { _mm512_storeu_si512(p, v); }
  static Lanes add_lanes(Lanes a, Lanes b) { return _mm512_add_epi16(a, b); }
  static Lanes subtract_lanes(Lanes a, Lanes b) { return _mm512_sub_epi16(a, b); }
  static Input load_input(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static Sums zero() { return _mm512_setzero_si512(); }
  static Sums dot_add(Sums sums, Input x, const std::int8_t* w) {
#if defined(MARVOLT_AVX512VNNI)
    return _mm512_dpbusd_epi32(sums, x, _mm512_loadu_si512(w));
#else
    return _mm512_add_epi32(sums,
                            _mm512_madd_epi16(_mm512_maddubs_epi16(x, _mm512_loadu_si512(w)), _mm512_set1_epi16(1)));
#endif
  }
  // The packing interleaves the four 128-bit quarters; the permutation
  // restores their order.
  static void clip_values(const std::int16_t* values, std::uint8_t* out) {
    __m512i packed = _mm512_packs_epi16(_mm512_loadu_si512(values), _mm512_loadu_si512(values + 32));
    packed = _mm512_max_epi8(packed, _mm512_setzero_si512());
    _mm512_storeu_si512(out, _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), packed));
  }
  static __m256i fold(Sums s) { return _mm256_add_epi32(_mm512_castsi512_si256(s), _mm512_extracti64x4_epi64(s, 1)); }
  static void reduce_four(Sums s0, Sums s1, Sums s2, Sums s3, const std::int32_t* biases, std::int32_t* out);
};
#endif

#if defined(__AVX2__)
struct X86Vector256 {
  using Input = __m256i;
  using Sums = __m256i;
  static constexpr int Width = 32;
  static __m256i load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
  using Lanes = __m256i;
  static constexpr int LaneCount = 16, RegisterCount = 16;
  static Lanes load_lanes(const std::int16_t* p) { return load(p); }
  static void store_lanes(std::int16_t* p, Lanes v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  static Lanes add_lanes(Lanes a, Lanes b) { return _mm256_add_epi16(a, b); }
  static Lanes subtract_lanes(Lanes a, Lanes b) { return _mm256_sub_epi16(a, b); }
  static Input load_input(const std::uint8_t* p) { return load(p); }
  static Sums zero() { return _mm256_setzero_si256(); }
  static Sums dot_add(Sums sums, Input x, const std::int8_t* w) {
#if defined(MARVOLT_AVX512VNNI)
    return _mm256_dpbusd_epi32(sums, x, load(w));
#else
    return _mm256_add_epi32(sums, _mm256_madd_epi16(_mm256_maddubs_epi16(x, load(w)), _mm256_set1_epi16(1)));
#endif
  }
  static void reduce_four(Sums s0, Sums s1, Sums s2, Sums s3, const std::int32_t* biases, std::int32_t* out) {
    __m256i t = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
    __m128i r = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    r = _mm_add_epi32(r, _mm_load_si128(reinterpret_cast<const __m128i*>(biases)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), r);
  }
  static std::uint32_t reduce_sum(Sums s) {
    __m128i q = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0x4E));
    q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1));
    return std::uint32_t(_mm_cvtsi128_si32(q));
  }
  // The packings interleave the 128-bit halves; the permutations restore
  // the order.
  static void clip_values(const std::int16_t* values, std::uint8_t* out) {
    __m256i packed = _mm256_packs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 16)));
    packed = _mm256_max_epi8(packed, _mm256_setzero_si256());
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  static void clip_sums(const std::int32_t* sums, std::uint8_t* out) {
    __m256i a = _mm256_srai_epi32(load(sums), ActivationShift);
    __m256i b = _mm256_srai_epi32(load(sums + 8), ActivationShift);
    __m256i c = _mm256_srai_epi32(load(sums + 16), ActivationShift);
    __m256i d = _mm256_srai_epi32(load(sums + 24), ActivationShift);
    __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    packed = _mm256_max_epi8(packed, _mm256_setzero_si256());
    packed = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), packed);
  }
};
#elif defined(__SSE4_1__)
struct X86Vector128 {
  using Input = __m128i;
  using Sums = __m128i;
  static constexpr int Width = 16;
  static __m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
  using Lanes = __m128i;
  static constexpr int LaneCount = 8, RegisterCount = 16;
  static Lanes load_lanes(const std::int16_t* p) { return load(p); }
  static void store_lanes(std::int16_t* p, Lanes v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static Lanes add_lanes(Lanes a, Lanes b) { return _mm_add_epi16(a, b); }
  static Lanes subtract_lanes(Lanes a, Lanes b) { return _mm_sub_epi16(a, b); }
  static Input load_input(const std::uint8_t* p) { return load(p); }
  static Sums zero() { return _mm_setzero_si128(); }
  static Sums dot_add(Sums sums, Input x, const std::int8_t* w) {
    return _mm_add_epi32(sums, _mm_madd_epi16(_mm_maddubs_epi16(x, load(w)), _mm_set1_epi16(1)));
  }
  static void reduce_four(Sums s0, Sums s1, Sums s2, Sums s3, const std::int32_t* biases, std::int32_t* out) {
    __m128i r = _mm_hadd_epi32(_mm_hadd_epi32(s0, s1), _mm_hadd_epi32(s2, s3));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(r, load(biases)));
  }
  static std::uint32_t reduce_sum(Sums s) {
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return std::uint32_t(_mm_cvtsi128_si32(s));
  }
  static void clip_values(const std::int16_t* values, std::uint8_t* out) {
    __m128i packed = _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_max_epi8(packed, _mm_setzero_si128()));
  }
  static void clip_sums(const std::int32_t* sums, std::uint8_t* out) {
    __m128i a = _mm_srai_epi32(load(sums), ActivationShift);
    __m128i b = _mm_srai_epi32(load(sums + 4), ActivationShift);
    __m128i c = _mm_srai_epi32(load(sums + 8), ActivationShift);
    __m128i d = _mm_srai_epi32(load(sums + 12), ActivationShift);
    __m128i packed = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_max_epi8(packed, _mm_setzero_si128()));
  }
};
#elif defined(__ARM_NEON)
struct NeonVector {
  // Activations are at most 127, so they read as signed bytes.
  using Input = int8x16_t;
  using Sums = int32x4_t;
  static constexpr int Width = 16;
  using Lanes = int16x8_t;
  static constexpr int LaneCount = 8, RegisterCount = 32;
  static Lanes load_lanes(const std::int16_t* p) { return vld1q_s16(p); }
  static void store_lanes(std::int16_t* p, Lanes v) { vst1q_s16(p, v); }
  static Lanes add_lanes(Lanes a, Lanes b) { return vaddq_s16(a, b); }
  static Lanes subtract_lanes(Lanes a, Lanes b) { return vsubq_s16(a, b); }
  static Input load_input(const std::uint8_t* p) { return vreinterpretq_s8_u8(vld1q_u8(p)); }
  static Sums zero() { return vdupq_n_s32(0); }
  static Sums dot_add(Sums sums, Input x, const std::int8_t* w) {
    int8x16_t weights = vld1q_s8(w);
    int16x8_t products = vmull_s8(vget_low_s8(x), vget_low_s8(weights));
    products = vmlal_high_s8(products, x, weights);
    return vpadalq_s16(sums, products);
  }
  static void reduce_four(Sums s0, Sums s1, Sums s2, Sums s3, const std::int32_t* biases, std::int32_t* out) {
    int32x4_t r = vpaddq_s32(vpaddq_s32(s0, s1), vpaddq_s32(s2, s3));
    vst1q_s32(out, vaddq_s32(r, vld1q_s32(biases)));
  }
  static std::uint32_t reduce_sum(Sums s) { return std::uint32_t(vaddvq_s32(s)); }
  static void clip_values(const std::int16_t* values, std::uint8_t* out) {
    int8x16_t packed = vcombine_s8(vqmovn_s16(vld1q_s16(values)), vqmovn_s16(vld1q_s16(values + 8)));
    vst1q_u8(out, vreinterpretq_u8_s8(vmaxq_s8(packed, vdupq_n_s8(0))));
  }
  static void clip_sums(const std::int32_t* sums, std::uint8_t* out) {
    int16x8_t low = vcombine_s16(vqmovn_s32(vshrq_n_s32(vld1q_s32(sums), ActivationShift)),
                                 vqmovn_s32(vshrq_n_s32(vld1q_s32(sums + 4), ActivationShift)));
    int16x8_t high = vcombine_s16(vqmovn_s32(vshrq_n_s32(vld1q_s32(sums + 8), ActivationShift)),
                                  vqmovn_s32(vshrq_n_s32(vld1q_s32(sums + 12), ActivationShift)));
    int8x16_t packed = vcombine_s8(vqmovn_s16(low), vqmovn_s16(high));
    vst1q_u8(out, vreinterpretq_u8_s8(vmaxq_s8(packed, vdupq_n_s8(0))));
  }
};
#elif defined(__wasm_simd128__)
struct WasmVector {
  // Activations are at most 127, so they read as signed bytes.
  using Input = v128_t;
  using Sums = v128_t;
  static constexpr int Width = 16;
  using Lanes = v128_t;
  static constexpr int LaneCount = 8, RegisterCount = 16;  // the engines map them onto 16 registers
  static Lanes load_lanes(const std::int16_t* p) { return wasm_v128_load(p); }
  static void store_lanes(std::int16_t* p, Lanes v) { wasm_v128_store(p, v); }
  static Lanes add_lanes(Lanes a, Lanes b) { return wasm_i16x8_add(a, b); }
  static Lanes subtract_lanes(Lanes a, Lanes b) { return wasm_i16x8_sub(a, b); }
  static Input load_input(const std::uint8_t* p) { return wasm_v128_load(p); }
  static Sums zero() { return wasm_i32x4_splat(0); }
  // A product from the low half and one from the high half add up in 16
  // bits before the pairs are widened.
  static Sums dot_add(Sums sums, Input x, const std::int8_t* w) {
    v128_t weights = wasm_v128_load(w);
    v128_t products = wasm_i16x8_add(wasm_i16x8_extmul_low_i8x16(x, weights), wasm_i16x8_extmul_high_i8x16(x, weights));
    return wasm_i32x4_add(sums, wasm_i32x4_extadd_pairwise_i16x8(products));
  }
  static void reduce_four(Sums s0, Sums s1, Sums s2, Sums s3, const std::int32_t* biases, std::int32_t* out) {
    v128_t ab = wasm_i32x4_add(wasm_i32x4_shuffle(s0, s1, 0, 2, 4, 6), wasm_i32x4_shuffle(s0, s1, 1, 3, 5, 7));
    v128_t cd = wasm_i32x4_add(wasm_i32x4_shuffle(s2, s3, 0, 2, 4, 6), wasm_i32x4_shuffle(s2, s3, 1, 3, 5, 7));
    v128_t r = wasm_i32x4_add(wasm_i32x4_shuffle(ab, cd, 0, 2, 4, 6), wasm_i32x4_shuffle(ab, cd, 1, 3, 5, 7));
    wasm_v128_store(out, wasm_i32x4_add(r, wasm_v128_load(biases)));
  }
  static std::uint32_t reduce_sum(Sums s) {
    return std::uint32_t(wasm_i32x4_extract_lane(s, 0)) + std::uint32_t(wasm_i32x4_extract_lane(s, 1)) +
           std::uint32_t(wasm_i32x4_extract_lane(s, 2)) + std::uint32_t(wasm_i32x4_extract_lane(s, 3));
  }
  static void clip_values(const std::int16_t* values, std::uint8_t* out) {
    v128_t packed = wasm_i8x16_narrow_i16x8(wasm_v128_load(values), wasm_v128_load(values + 8));
    wasm_v128_store(out, wasm_i8x16_max(packed, wasm_i8x16_splat(0)));
  }
  static void clip_sums(const std::int32_t* sums, std::uint8_t* out) {
    v128_t low = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_v128_load(sums), ActivationShift),
                                         wasm_i32x4_shr(wasm_v128_load(sums + 4), ActivationShift));
    v128_t high = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_v128_load(sums + 8), ActivationShift),
                                          wasm_i32x4_shr(wasm_v128_load(sums + 12), ActivationShift));
    wasm_v128_store(out, wasm_i8x16_max(wasm_i8x16_narrow_i16x8(low, high), wasm_i8x16_splat(0)));
  }
};
#endif

#if defined(MARVOLT_AVX512BW)
// The 512-bit sums are folded to 256 bits and reduced there.
inline void X86Vector512::reduce_four(Sums s0, Sums s1, Sums s2, Sums s3, const std::int32_t* biases,
                                      std::int32_t* out) {
  X86Vector256::reduce_four(fold(s0), fold(s1), fold(s2), fold(s3), biases, out);
}
using WideVector = X86Vector512;
using NarrowVector = X86Vector256;
#elif defined(__AVX2__)
using WideVector = X86Vector256;
using NarrowVector = X86Vector256;
#elif defined(__SSE4_1__)
using WideVector = X86Vector128;
using NarrowVector = X86Vector128;
#elif defined(__ARM_NEON)
using WideVector = NeonVector;
using NarrowVector = NeonVector;
#elif defined(__wasm_simd128__)
using WideVector = WasmVector;
using NarrowVector = WasmVector;
#endif

}  // namespace marvolt
