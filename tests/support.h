// Helpers shared by the test programs: one-time table set-up and the paths
// of the shared test data.
#pragma once

#include <cstdlib>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"

namespace marvolt::test {

inline void init_engine_tables() {
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();
}

// The shared data folder: MARVOLT_SHARED_DIR from the environment, else the
// folder given when the build was configured.
inline std::string shared_dir() {
  if (const char* env = std::getenv("MARVOLT_SHARED_DIR"); env && *env) return env;
  return MARVOLT_SHARED_DIR;
}

}  // namespace marvolt::test
