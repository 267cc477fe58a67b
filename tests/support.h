// Helpers shared by the test programs: one-time table set-up and the paths
// of the shared test data.
#pragma once

#include <cstdlib>
#include <string>

#include "board/tables.h"

namespace marvolt::test {

// The shared data folder: MARVOLT_SHARED_DIR from the environment, else the
// folder given when the build was configured.
inline std::string shared_dir() {
  if (const char* env = std::getenv("MARVOLT_SHARED_DIR"); env && *env) return env;
  return MARVOLT_SHARED_DIR;
}

// The tables of cases kept in the tree (tests/data), which other test
// suites read too; the tree's own, whatever the shared folder.
inline std::string test_data_dir() { return MARVOLT_TEST_DATA_DIR; }

}  // namespace marvolt::test
