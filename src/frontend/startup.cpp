#include "frontend/startup.h"

#include <iostream>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "frontend/debug_log.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/platform.h"

namespace marvolt {

void start_up(const char* argument0) {
  // No other thread exists yet, so the banner needs no output lock.
  std::cout << engine_identity(false) << std::endl;
  record_executable_directory(argument0);
  register_options(uci_options);
  // Option handlers of later subsystems are attached here, after
  // registration, so that none runs for the defaults.
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();
  // Still to come, in this order: the KPK bitbase, the endgame registry,
  // the search threads for "Threads" (which size the hash from "Hash"),
  // clearing the search state (which loads "SyzygyPath"), the network.
}

void shut_down() {
  // The thread pool is resized to zero here once it exists; that waits for
  // a search that "quit" or the end of input has already told to stop.
  start_debug_log("");
}

}  // namespace marvolt
