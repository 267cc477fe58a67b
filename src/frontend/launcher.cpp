// The start of the executable that carries the engine once per instruction
// level (MARVOLT_ARCH=auto). Each copy was compiled for its level with its
// own namespace, and its constructors were moved out of the start-up list
// into a section of their own, so that nothing of a level runs before this
// choice. This file is compiled for the x86-64 baseline.
//
// The most capable level the processor runs is chosen. For tests and
// benchmarks the environment variable MARVOLT_FORCE_ARCH names the level to
// run instead; a level the processor lacks, or that the build left out
// (MARVOLT_AUTO_LEVELS), is refused with a message.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/processor.h"

// One entry per level: its engine and the bounds of its constructor list.
// On ELF the linker makes the bounds of the section "marvolt_init_<level>"
// (__start_/__stop_); the list's functions take the arguments and the
// environment. PE has no such symbols: the linker merges the sections
// ".rdata$<name>" into .rdata sorted by name, so empty sections ending "$a"
// and "$z", each holding one label, bracket the list moved into "$m". PE
// constructors take no arguments.
#if defined(_WIN32)
// The labels are the assembler's, unknown to the compiler, which therefore
// cannot take the bounds for distinct objects; the text ends in .text, where
// the compiler's own output starts.
using LevelConstructor = void (*)();
#define MARVOLT_LEVEL_BOUNDS(level)                                                           \
  __asm__(".section .rdata$marvolt_init_" #level "$a,\"dr\"\n.balign 8\nmarvolt_init_" #level \
          "_begin:\n"                                                                         \
          ".section .rdata$marvolt_init_" #level "$z,\"dr\"\n.balign 8\nmarvolt_init_" #level \
          "_end:\n"                                                                           \
          ".text\n");                                                                         \
  extern "C" const LevelConstructor marvolt_init_##level##_begin[], marvolt_init_##level##_end[];
#define MARVOLT_LEVEL_BEGIN(level) marvolt_init_##level##_begin
#define MARVOLT_LEVEL_END(level) marvolt_init_##level##_end
#else
using LevelConstructor = void (*)(int, char**, char**);
#define MARVOLT_LEVEL_BOUNDS(level) \
  extern "C" const LevelConstructor __start_marvolt_init_##level[], __stop_marvolt_init_##level[];
#define MARVOLT_LEVEL_BEGIN(level) __start_marvolt_init_##level
#define MARVOLT_LEVEL_END(level) __stop_marvolt_init_##level
#endif
#define MARVOLT_LEVEL_ENTRY(level, space) \
  namespace space {                       \
  int run_engine(int argc, char* argv[]); \
  }                                       \
  MARVOLT_LEVEL_BOUNDS(level)
// The levels the build carries (MARVOLT_CARRIES_<level>; avx2 and generic
// always), most capable first, each as X(level, its engine's namespace):
// the one list behind both the declarations and the table below.
#if defined(MARVOLT_CARRIES_avx512vnni)
#define MARVOLT_IF_AVX512VNNI(X) X(avx512vnni, marvolt_avx512vnni)
#else
#define MARVOLT_IF_AVX512VNNI(X)
#endif
#if defined(MARVOLT_CARRIES_avx512)
#define MARVOLT_IF_AVX512(X) X(avx512, marvolt_avx512)
#else
#define MARVOLT_IF_AVX512(X)
#endif
#if defined(MARVOLT_CARRIES_sse41)
#define MARVOLT_IF_SSE41(X) X(sse41, marvolt_sse41)
#else
#define MARVOLT_IF_SSE41(X)
#endif
#define MARVOLT_CARRIED_LEVELS(X) \
  MARVOLT_IF_AVX512VNNI(X) MARVOLT_IF_AVX512(X) X(avx2, marvolt) MARVOLT_IF_SSE41(X) X(generic, marvolt_generic)
MARVOLT_CARRIED_LEVELS(MARVOLT_LEVEL_ENTRY)
#undef MARVOLT_LEVEL_ENTRY

#if !defined(_WIN32)
extern "C" char** environ;
#endif

namespace {

struct LevelEngine {
  const char* name;
  int (*run)(int, char**);
  const LevelConstructor* init_begin;
  const LevelConstructor* init_end;
};

#define MARVOLT_LEVEL_ENGINE(level, space) \
  {#level, space::run_engine, MARVOLT_LEVEL_BEGIN(level), MARVOLT_LEVEL_END(level)},
const LevelEngine Engines[] = {MARVOLT_CARRIED_LEVELS(MARVOLT_LEVEL_ENGINE)};
#undef MARVOLT_LEVEL_ENGINE

const LevelEngine* carried(const char* name) {
  for (const LevelEngine& engine : Engines)
    if (std::strcmp(engine.name, name) == 0) return &engine;
  return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace marvolt;
  const std::uint32_t has = processor_features();
  const LevelEngine* engine = nullptr;
  if (const char* forced = std::getenv("MARVOLT_FORCE_ARCH"); forced && *forced) {
    const InstructionLevel* level = find_instruction_level(forced);
    if (!level) {
      std::fprintf(stderr, "MARVOLT_FORCE_ARCH=%s names no level; the levels are", forced);
      for (int i = 0; i < InstructionLevelCount; ++i) std::fprintf(stderr, " %s", InstructionLevels[i].name);
      std::fprintf(stderr, "\n");
      return 1;
    }
    char missing[128];
    missing_features(level->needs, has, missing, int(sizeof missing));
    if (missing[0]) {
      std::fprintf(stderr, "MARVOLT_FORCE_ARCH=%s: this processor lacks %s.\n", forced, missing);
      return 1;
    }
    engine = carried(level->name);
    if (!engine) {
      std::fprintf(stderr, "MARVOLT_FORCE_ARCH=%s: this executable does not carry that level; it has", forced);
      for (const LevelEngine& e : Engines) std::fprintf(stderr, " %s", e.name);
      std::fprintf(stderr, ".\n");
      return 1;
    }
  } else {
    // From the most capable down; the baseline is always carried and runs
    // everywhere.
    for (int i = 0; i < InstructionLevelCount && !engine; ++i)
      if ((InstructionLevels[i].needs & ~has) == 0) engine = carried(InstructionLevels[i].name);
  }
  // In the order the C runtime would have used: ELF's list runs forwards,
  // MinGW's .ctors list backwards. The sections of the bounds are aligned
  // to 16 bytes (the assembler's default for PE), so a list of an odd
  // number of entries ends in an empty slot of padding, no constructor.
#if defined(_WIN32)
  for (auto init = engine->init_end; init != engine->init_begin;)
    if (const LevelConstructor constructor = *--init) constructor();
#else
  for (auto init = engine->init_begin; init != engine->init_end; ++init) (*init)(argc, argv, environ);
#endif
  return engine->run(argc, argv);
}
