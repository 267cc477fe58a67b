// The start of the executable that carries the engine once per instruction
// level (MARVOLT_ARCH=auto). Each copy was compiled for its level with its
// own namespace, and its constructors were moved out of the start-up list
// into a section of their own, so that nothing of a level runs before this
// choice. This file is compiled for the x86-64 baseline.
//
// The most capable level the processor runs is chosen. For tests and
// benchmarks the environment variable MARVOLT_FORCE_ARCH names the level to
// run instead; a level the processor lacks is refused with a message.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/processor.h"

// One entry per level: its engine and the bounds of its constructor list.
#define MARVOLT_LEVEL_ENTRY(level, space)                                         \
  namespace space {                                                               \
  int run_engine(int argc, char* argv[]);                                         \
  }                                                                               \
  extern "C" void (*const __start_marvolt_init_##level[])(int, char**, char**);   \
  extern "C" void (*const __stop_marvolt_init_##level[])(int, char**, char**);
MARVOLT_LEVEL_ENTRY(avx512vnni, marvolt_avx512vnni)
MARVOLT_LEVEL_ENTRY(avx512, marvolt_avx512)
MARVOLT_LEVEL_ENTRY(avx2, marvolt)
MARVOLT_LEVEL_ENTRY(sse41, marvolt_sse41)
MARVOLT_LEVEL_ENTRY(generic, marvolt_generic)
#undef MARVOLT_LEVEL_ENTRY

extern "C" char** environ;

namespace {

struct LevelEngine {
  const char* name;
  int (*run)(int, char**);
  void (*const* init_begin)(int, char**, char**);
  void (*const* init_end)(int, char**, char**);
};

#define MARVOLT_LEVEL_ENGINE(level, space) \
  {#level, space::run_engine, __start_marvolt_init_##level, __stop_marvolt_init_##level}
const LevelEngine Engines[] = {
    MARVOLT_LEVEL_ENGINE(avx512vnni, marvolt_avx512vnni), MARVOLT_LEVEL_ENGINE(avx512, marvolt_avx512),
    MARVOLT_LEVEL_ENGINE(avx2, marvolt),                  MARVOLT_LEVEL_ENGINE(sse41, marvolt_sse41),
    MARVOLT_LEVEL_ENGINE(generic, marvolt_generic),
};
#undef MARVOLT_LEVEL_ENGINE

}  // namespace

int main(int argc, char* argv[]) {
  using namespace marvolt;
  const std::uint32_t has = processor_features();
  const InstructionLevel* chosen = nullptr;
  if (const char* forced = std::getenv("MARVOLT_FORCE_ARCH"); forced && *forced) {
    chosen = find_instruction_level(forced);
    if (!chosen) {
      std::fprintf(stderr, "MARVOLT_FORCE_ARCH=%s names no level; the levels are", forced);
      for (int i = 0; i < InstructionLevelCount; ++i) std::fprintf(stderr, " %s", InstructionLevels[i].name);
      std::fprintf(stderr, "\n");
      return 1;
    }
    char missing[128];
    missing_features(chosen->needs, has, missing, int(sizeof missing));
    if (missing[0]) {
      std::fprintf(stderr, "MARVOLT_FORCE_ARCH=%s: this processor lacks %s.\n", forced, missing);
      return 1;
    }
  } else {
    for (int i = 0; i < InstructionLevelCount && !chosen; ++i)
      if ((InstructionLevels[i].needs & ~has) == 0) chosen = &InstructionLevels[i];
  }
  for (const LevelEngine& engine : Engines) {
    if (std::strcmp(engine.name, chosen->name) != 0) continue;
    for (auto init = engine.init_begin; init != engine.init_end; ++init) (*init)(argc, argv, environ);
    return engine.run(argc, argv);
  }
  return 1;
}
