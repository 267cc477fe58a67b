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
#pragma once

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

}  // namespace marvolt
