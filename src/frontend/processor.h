// What the x86-64 processor offers, asked with CPUID, and the instruction-set
// levels the engine can be built for. Compiled for the x86-64 baseline on
// its own, so that it runs before anything that needs more: the check of a
// build made for one level, and the choice of the level in an executable
// that carries several.
#pragma once

#include <cstdint>

namespace marvolt {

// Processor features a build level can need; each is reported only when
// the operating system also keeps the registers it uses.
enum ProcessorFeature : std::uint32_t {
  FeatureSsse3 = 1 << 0,
  FeatureSse41 = 1 << 1,
  FeaturePopcnt = 1 << 2,
  FeatureAvx2 = 1 << 3,
  FeatureAvx512F = 1 << 4,
  FeatureAvx512BW = 1 << 5,
  FeatureAvx512VL = 1 << 6,
  FeatureAvx512Vnni = 1 << 7,
};

struct InstructionLevel {
  const char* name;         // as given to MARVOLT_ARCH
  const char* description;  // for messages and "compiler"
  std::uint32_t needs;      // ProcessorFeature bits
};

// The levels from the most capable down to the baseline, which every x86-64
// processor runs.
extern const InstructionLevel InstructionLevels[];
extern const int InstructionLevelCount;

// The features of this processor (0 off x86-64).
std::uint32_t processor_features();

// The level of that name, or nullptr.
const InstructionLevel* find_instruction_level(const char* name);

// The names of the features of needs that the processor lacks, separated by
// blanks; empty when it has them all.
void missing_features(std::uint32_t needs, std::uint32_t has, char* text, int capacity);

// For a build made for level: prints why this processor cannot run it and
// ends the process with status 1 when the processor lacks something.
void require_instruction_level(const InstructionLevel& level);

}  // namespace marvolt
