// The engine's name and version (start-up banner and "id" lines) and the
// description of the build printed by the "compiler" command.
#pragma once

#include <string>

namespace marvolt {

// Left empty so that the version is derived from the build date.
extern const std::string version_text;

// Six digits ddmmyy from a compiler date text such as "Nov  8 2020".
std::string version_from_build_date(const std::string& build_date);

// "Marvolt <version>" followed by "\nid author <credit>" for UCI, else " by <credit>".
std::string engine_identity(bool for_uci);

// Compiler, system and the instruction-set features of this build.
std::string compiler_description();

}  // namespace marvolt
