/*
 * Finds out which instruction sets the processor and the operating system both support, and
 * compares them with what a build level needs. processor_features gathers the bits,
 * missing_features names those a level lacks, and require_instruction_level ends the process if
 * there are any. With MARVOLT_REQUIRED_LEVEL defined, that check runs as an early constructor,
 * before main.
 */
#include "frontend/processor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace marvolt {

// Each entry's needs include those of the entry below it, so a processor fit for one level is fit
// for all later ones. The table holds only constants and so is ready before any constructor runs,
// which check_processor relies on.
const InstructionLevel InstructionLevels[] = {
    {"avx512vnni", "AVX-512 VNNI",
     FeatureAvx512Vnni | FeatureAvx512BW | FeatureAvx512VL | FeatureAvx512F | FeatureAvx2 | FeatureSse41 |
         FeatureSsse3 | FeaturePopcnt},
    {"avx512", "AVX-512BW",
     FeatureAvx512BW | FeatureAvx512VL | FeatureAvx512F | FeatureAvx2 | FeatureSse41 | FeatureSsse3 | FeaturePopcnt},
    {"avx2", "AVX2", FeatureAvx2 | FeatureSse41 | FeatureSsse3 | FeaturePopcnt},
    {"sse41", "SSE4.1", FeatureSse41 | FeatureSsse3 | FeaturePopcnt},
    {"generic", "x86-64 baseline", 0},
};
const int InstructionLevelCount = int(sizeof InstructionLevels / sizeof InstructionLevels[0]);

namespace {

const struct {
  ProcessorFeature feature;
  const char* name;
} FeatureNames[] = {{FeatureSsse3, "SSSE3"},       {FeatureSse41, "SSE4.1"},         {FeaturePopcnt, "POPCNT"},
                    {FeatureAvx2, "AVX2"},         {FeatureAvx512F, "AVX512F"},      {FeatureAvx512BW, "AVX512BW"},
                    {FeatureAvx512VL, "AVX512VL"}, {FeatureAvx512Vnni, "AVX512VNNI"}};

}  // namespace

std::uint32_t processor_features() {
  std::uint32_t has = 0;
#if defined(__x86_64__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  // The leaf 1 bits in c must be read before the leaf 7 query below, which overwrites all four
  // variables.
  if (c & bit_SSSE3) has |= FeatureSsse3;
  if (c & bit_SSE4_1) has |= FeatureSse41;
  if (c & bit_POPCNT) has |= FeaturePopcnt;
  // The wide registers count only when the system saves them on a switch:
  // XCR0 bits 1-2 for the 256-bit halves, 5-7 for the 512-bit state.
  std::uint64_t xcr0 = 0;
  // xgetbv is an invalid instruction unless the system has enabled it, which OSXSAVE reports.
  // Otherwise xcr0 stays 0 and no wide feature is claimed.
  if ((c & bit_OSXSAVE) && (c & bit_AVX)) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    xcr0 = (std::uint64_t(hi) << 32) | lo;
  }
  // An xcr0 of 0x7 gives ymm alone; 0xE7 gives both.
  const bool ymm = (xcr0 & 0x6) == 0x6, zmm = ymm && (xcr0 & 0xE0) == 0xE0;
  // Leaf 7 is asked for only if it exists, as a processor may answer an unsupported leaf with
  // unrelated data.
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    if (ymm && (b & bit_AVX2)) has |= FeatureAvx2;
    if (zmm && (b & bit_AVX512F)) has |= FeatureAvx512F;
    if (zmm && (b & bit_AVX512BW)) has |= FeatureAvx512BW;
    if (zmm && (b & bit_AVX512VL)) has |= FeatureAvx512VL;
    if (zmm && (c & bit_AVX512VNNI)) has |= FeatureAvx512Vnni;
  }
#endif
  return has;
}

const InstructionLevel* find_instruction_level(const char* name) {
  for (const InstructionLevel& level : InstructionLevels)
    if (std::strcmp(level.name, name) == 0) return &level;
  return nullptr;
}

// The capacity must be at least 1, for the terminating zero. snprintf returns the length it wanted
// to write, so used can pass capacity when text is cut; the test in the loop then stops further
// writes.
void missing_features(std::uint32_t needs, std::uint32_t has, char* text, int capacity) {
  int used = 0;
  text[0] = '\0';
  for (const auto& f : FeatureNames)
    if ((needs & f.feature) && !(has & f.feature) && used < capacity)
      used += std::snprintf(text + used, std::size_t(capacity - used), "%s%s", used ? " " : "", f.name);
}

void require_instruction_level(const InstructionLevel& level) {
  // All eight names with their blanks take 61 characters, so nothing is cut here.
  char missing[128];
  missing_features(level.needs, processor_features(), missing, int(sizeof missing));
  if (!missing[0]) return;
  std::fprintf(stderr,
               "This Marvolt executable was built for x86-64 processors with %s (MARVOLT_ARCH=%s); this processor "
               "lacks %s. Build it with MARVOLT_ARCH=auto, which runs on every x86-64 processor, or for a lower "
               "level.\n",
               level.description, level.name, missing);
  std::exit(1);
}

#if defined(MARVOLT_REQUIRED_LEVEL)
namespace {
// A build for one level checks the processor before any other constructor
// of the executable runs code compiled for that level.
__attribute__((constructor(101))) void check_processor() {
  // A level name that is not in the table gives nullptr, and no check is made.
  if (const InstructionLevel* level = find_instruction_level(MARVOLT_REQUIRED_LEVEL)) require_instruction_level(*level);
}
}  // namespace
#endif

}  // namespace marvolt
