// The engine's name and version (start-up banner and "id" lines) and the
// description of the build printed by the "compiler" command.
#pragma once

#include <string>

namespace marvolt {

// Left empty so that the version is derived from the build date.
extern const std::string version_text;

// Stamped by the build into a file of the build folder: the date of the
// build in the compiler's form ("Nov  8 2020"), and the version of the
// source ("0.1.240+g6aa05f5": release, commit count and commit; "0.1+unknown"
// outside a clone), the one the packages carry.
extern const char* const build_date;
extern const char* const source_version;

// Six digits ddmmyy from a compiler date text such as "Nov  8 2020".
std::string version_from_build_date(const std::string& build_date);

// "Marvolt <version>" followed by "\nid author <credit>" for UCI, else " by <credit>".
std::string engine_identity(bool for_uci);

// Compiler, system and the instruction-set features of this build, then
// the source version: "Version: <version>".
std::string compiler_description();

// The banner and the source version, for "--version".
std::string version_description();

}  // namespace marvolt
