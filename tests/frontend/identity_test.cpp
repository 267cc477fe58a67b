/*
 * Checks the texts by which the engine names itself and the platform helpers beneath them. The
 * identity cases derive a version from a build date, then expect that version in the banner and in
 * the UCI id lines. The compiler description is split into lines and compared with the feature
 * list of the level that MARVOLT_TEST_ARCH names. The platform cases cover the executable's
 * directory, large memory blocks and the clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/identity.h"
#include "platform/system.h"

namespace marvolt {
namespace {

// The version is day, month and two-digit year. A one-digit day is padded with a blank in the date
// and with a zero in the version, so "Nov  8 2020" gives "081120".
TEST(Identity, VersionFromBuildDate) {
  struct Case {
    const char* date;
    const char* version;
  } cases[] = {{"Nov  8 2020", "081120"},
               {"Jan  1 2021", "010121"},
               {"Dec 31 1999", "311299"},
               {"Sep 15 2026", "150926"},
               {"May  5 2005", "050505"}};
  for (const Case& c : cases) EXPECT_EQ(version_from_build_date(c.date), c.version) << c.date;
}

TEST(Identity, BannerAndUciLinesCarryTheBuildDate) {
  // The build stamps the date in the compiler's own form.
  EXPECT_EQ(std::string(build_date).size(), std::string(__DATE__).size());
  std::string version = version_from_build_date(build_date);
  ASSERT_EQ(version.size(), 6u);
  // The expected lines below are built from the date, so they hold only while version_text is
  // empty.
  ASSERT_TRUE(version_text.empty());
  EXPECT_EQ(engine_identity(false), "Marvolt " + version + " by the Marvolt developers");
  EXPECT_EQ(engine_identity(true), "Marvolt " + version + "\nid author the Marvolt developers");
}

// The instruction-set features each level's build names, in their order.
struct LevelFeatures {
  const char* level;
  const char* features;
};
// Each list starts with a blank of its own, so the settings line has two blanks after "include:".
constexpr LevelFeatures Levels[] = {
    {"generic", " 64bit SSE2"},
    {"sse41", " 64bit SSE41 SSSE3 SSE2 POPCNT"},
    {"avx2", " 64bit AVX2 SSE41 SSSE3 SSE2 POPCNT"},
    {"auto", " 64bit AVX2 SSE41 SSSE3 SSE2 POPCNT"},  // the tests are the AVX2 level's
    {"avx512", " 64bit AVX512BW AVX2 SSE41 SSSE3 SSE2 POPCNT"},
    {"avx512vnni", " 64bit AVX512VNNI AVX512BW AVX2 SSE41 SSSE3 SSE2 POPCNT"},
    {"neon", " 64bit NEON"},
};

// getline drops the newlines: text that starts with one yields an empty first line, and a final
// one adds no line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Identity, CompilerDescriptionNamesCompilerSystemAndTheLevelsFeatures) {
  const std::string level = MARVOLT_TEST_ARCH;
  const auto entry =
      std::find_if(std::begin(Levels), std::end(Levels), [&](const LevelFeatures& l) { return level == l.level; });
  // Stops here for a level without an entry, since entry is dereferenced below.
  ASSERT_NE(entry, std::end(Levels)) << "no expected features for the level " << level;

  const std::string text = compiler_description();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = lines_of(text);
  // An assertion, because the checks below index up to lines[4], or lines[5] for "auto".
  ASSERT_EQ(lines.size(), level == "auto" ? 6u : 5u) << text;
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Compiled by (g\+\+|clang\+\+) \d+\.\d+\.\d+ on Linux)")))
      << lines[1];
  EXPECT_EQ(lines[2], std::string("Compilation settings include: ") + entry->features);
  EXPECT_EQ(lines[3].rfind("__VERSION__ macro expands to: ", 0), 0u) << lines[3];
  EXPECT_GT(lines[3].size(), std::strlen("__VERSION__ macro expands to: "));
  EXPECT_EQ(lines[4], "Version: " + std::string(source_version));
  // The executable of every level says which one runs.
  if (level == "auto") {
    EXPECT_EQ(lines[5], "Instruction set chosen at start-up for this processor: AVX2");
  }
}

// A bare name or a leading "./" takes the working directory, while "bin/engine" stays relative as
// "bin/". Both kinds of slash end a directory, and the result keeps its last one.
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
    // Rounds up to whole pages: size 1 gives one page, LargePageSize + 1 gives two.
    std::size_t rounded = (size + LargePageSize - 1) / LargePageSize * LargePageSize;
    const auto* bytes = static_cast<const unsigned char*>(block);
    EXPECT_EQ(std::count(bytes, bytes + rounded, 0), std::ptrdiff_t(rounded)) << size;
    // The whole rounded range belongs to the block.
    std::memset(block, 0xA5, rounded);
    EXPECT_EQ(static_cast<unsigned char*>(block)[rounded - 1], 0xA5);
    free_large(block);
  }
}

// Rounding sizes this close to SIZE_MAX up to a page would wrap to a small number, so a plain
// round-up would hand back a block far too small.
TEST(Platform, ImpossibleLargeBlockIsReportedAsFailure) {
  EXPECT_EQ(allocate_large(SIZE_MAX), nullptr);
  EXPECT_EQ(allocate_large(SIZE_MAX - 100), nullptr);
}

TEST(Platform, ClockNeverRunsBackwards) {
  std::int64_t first = now_ms();
  EXPECT_GT(first, 0);
  // Equality is allowed because both readings can fall in the same millisecond.
  EXPECT_GE(now_ms(), first);
}

}  // namespace
}  // namespace marvolt
