/*
 * Builds the texts that name the engine and describe its build. engine_identity takes the version
 * from version_text or, when that is empty, derives it from the build date; version_description
 * adds the source version. compiler_description is put together from predefined macros, so its
 * feature list tells what this build was compiled for, not what the processor at hand offers.
 */
#include "frontend/identity.h"

#include <sstream>

namespace marvolt {

namespace {

constexpr const char* AuthorCredit = "the Marvolt developers";

std::string two_digits(int n) { return std::string(1, char('0' + n / 10 % 10)) + char('0' + n % 10); }

}  // namespace

// The extern declaration in the header gives this const external linkage; without it other files
// could not link to it.
const std::string version_text;

std::string version_from_build_date(const std::string& build_date) {
  static const std::string Months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
  std::istringstream is(build_date);
  std::string month;
  int day = 0, year = 0;
  is >> month >> day >> year;
  // Each name takes four characters: "Nov" is found at 40, and 40 / 4 + 1 = 11, so "Nov  8 2020"
  // becomes "081120". The length check keeps an empty or partial name from matching; an unknown
  // month gives 00.
  std::size_t at = month.size() == 3 ? Months.find(month) : std::string::npos;
  int month_number = at == std::string::npos ? 0 : int(at / 4 + 1);
  return two_digits(day) + two_digits(month_number) + two_digits(year % 100);
}

std::string engine_identity(bool for_uci) {
  std::string text = "Marvolt " + version_text;
  if (version_text.empty()) text += version_from_build_date(build_date);
  text += for_uci ? "\nid author " : " by ";
  return text + AuthorCredit;
}

std::string compiler_description() {
  std::string text = "\nCompiled by ";
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested first.
  text += "clang++ " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
          std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
  text += "g++ " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
          std::to_string(__GNUC_PATCHLEVEL__);
#else
  text += "unknown compiler";
#endif
#if defined(__linux__)
  text += " on Linux";
#elif defined(_WIN32)
  text += " on Windows";
#elif defined(__EMSCRIPTEN__)
  text += " for WebAssembly (Emscripten)";
#else
  text += " on unknown system";
#endif
  text += "\nCompilation settings include: ";
#if defined(__x86_64__) || defined(_LP64)
  text += " 64bit";
#endif
#if defined(__AVX512VNNI__)
  text += " AVX512VNNI";
#endif
#if defined(__AVX512BW__)
  text += " AVX512BW";
#endif
#if defined(__AVX2__)
  text += " AVX2";
#endif
#if defined(__SSE4_1__)
  text += " SSE41";
#endif
#if defined(__SSSE3__)
  text += " SSSE3";
#endif
#if defined(__SSE2__)
  text += " SSE2";
#endif
#if defined(__POPCNT__)
  text += " POPCNT";
#endif
#if defined(__ARM_NEON)
  text += " NEON";
#endif
#if defined(__wasm_simd128__)
  text += " SIMD128";
#endif
  text += "\n__VERSION__ macro expands to: ";
#if defined(__VERSION__)
  text += __VERSION__;
#else
  text += "(undefined macro)";
#endif
  text += std::string("\nVersion: ") + source_version + "\n";
#if defined(MARVOLT_CHOSEN_LEVEL)
  // An executable that carries several levels says which one runs.
  text += "Instruction set chosen at start-up for this processor: " MARVOLT_CHOSEN_LEVEL "\n";
#endif
  return text;
}

std::string version_description() { return engine_identity(false) + "\nVersion: " + source_version; }

}  // namespace marvolt
