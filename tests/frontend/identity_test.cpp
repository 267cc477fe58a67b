#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frontend/identity.h"
#include "platform/system.h"

namespace marvolt {
namespace {

TEST(Identity, VersionFromBuildDate) {
  struct Case {
    const char* date;
    const char* version;
  } cases[] = {{"Nov  8 2020", "081120"}, {"Jan  1 2021", "010121"}, {"Dec 31 1999", "311299"},
               {"Sep 15 2026", "150926"}, {"May  5 2005", "050505"}};
  for (const Case& c : cases) EXPECT_EQ(version_from_build_date(c.date), c.version) << c.date;
}

TEST(Identity, BannerAndUciLinesCarryTheBuildDate) {
  // The build stamps the date in the compiler's own form.
  EXPECT_EQ(std::string(build_date).size(), std::string(__DATE__).size());
  std::string version = version_from_build_date(build_date);
  ASSERT_EQ(version.size(), 6u);
  ASSERT_TRUE(version_text.empty());
  EXPECT_EQ(engine_identity(false), "Marvolt " + version + " by the Marvolt developers");
  EXPECT_EQ(engine_identity(true), "Marvolt " + version + "\nid author the Marvolt developers");
}

TEST(Identity, CompilerDescriptionNamesTheBuildFeaturesInOrder) {
  std::string text = compiler_description();
  EXPECT_EQ(text.rfind("\nCompiled by ", 0), 0u);
  std::string features = "\nCompilation settings include: ";
#if defined(__x86_64__) || defined(__aarch64__)
  features += " 64bit";
#endif
#if defined(__AVX512VNNI__)
  features += " AVX512VNNI";
#endif
#if defined(__AVX512BW__)
  features += " AVX512BW";
#endif
#if defined(__AVX2__)
  features += " AVX2";
#endif
#if defined(__SSE4_1__)
  features += " SSE41";
#endif
#if defined(__SSSE3__)
  features += " SSSE3";
#endif
#if defined(__SSE2__)
  features += " SSE2";
#endif
#if defined(__POPCNT__)
  features += " POPCNT";
#endif
#if defined(__ARM_NEON)
  features += " NEON";
#endif
  features += "\n__VERSION__ macro expands to: " + std::string(__VERSION__) + "\n";
  // The source version follows the compiler's lines.
  features += "Version: " + std::string(source_version) + "\n";
#if defined(MARVOLT_CHOSEN_LEVEL)
  // The executable with every level says after these lines which one runs.
  features += std::string("Instruction set chosen at start-up for this processor: ") + MARVOLT_CHOSEN_LEVEL + "\n";
#endif
  ASSERT_GE(text.size(), features.size());
  EXPECT_EQ(text.substr(text.size() - features.size()), features);
  EXPECT_NE(text.find(" on Linux\nCompilation settings include: "), std::string::npos);
#if defined(__AVX2__) && defined(__POPCNT__)
  EXPECT_NE(text.find("include:  64bit AVX2 SSE41 SSSE3 SSE2 POPCNT\n"), std::string::npos);
#endif
}

TEST(Platform, ExecutableDirectory) {
  struct Case {
    const char* argument0;
    const char* working_dir;
    const char* directory;
  } cases[] = {
      {"./engine", "/home/u", "/home/u/"},
      {"engine", "/home/u", "/home/u/"},
      {"/opt/e/engine", "/home/u", "/opt/e/"},
      {"./bin/engine", "/home/u", "/home/u/bin/"},
      {"bin/engine", "/home/u", "bin/"},
      {"C:\\e\\engine.exe", "/home/u", "C:\\e\\"},
      {"", "/home/u", "/home/u/"},
      {"engine", "", "./"},  // working directory unknown: stays relative
  };
  for (const Case& c : cases)
    EXPECT_EQ(executable_directory_of(c.argument0, c.working_dir), c.directory) << c.argument0;
}

// Callers skip clearing a new block, so it must be zero also where a block
// just freed was written (each size is taken twice).
TEST(Platform, LargeBlocksAreRoundedAlignedAndZero) {
  for (std::size_t size : {std::size_t(1), std::size_t(1), LargePageSize, LargePageSize + 1, LargePageSize + 1}) {
    void* block = allocate_large(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % LargePageSize, 0u);
    std::size_t rounded = (size + LargePageSize - 1) / LargePageSize * LargePageSize;
    const auto* bytes = static_cast<const unsigned char*>(block);
    EXPECT_EQ(std::count(bytes, bytes + rounded, 0), std::ptrdiff_t(rounded)) << size;
    // The whole rounded range belongs to the block.
    std::memset(block, 0xA5, rounded);
    EXPECT_EQ(static_cast<unsigned char*>(block)[rounded - 1], 0xA5);
    free_large(block);
  }
}

TEST(Platform, ImpossibleLargeBlockIsReportedAsFailure) {
  EXPECT_EQ(allocate_large(SIZE_MAX), nullptr);
  EXPECT_EQ(allocate_large(SIZE_MAX - 100), nullptr);
}

TEST(Platform, ClockNeverRunsBackwards) {
  std::int64_t first = now_ms();
  EXPECT_GT(first, 0);
  EXPECT_GE(now_ms(), first);
}

}  // namespace
}  // namespace marvolt
