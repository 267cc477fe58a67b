#include "frontend/startup.h"

#include <iostream>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/endgame.h"
#include "eval/kpk.h"
#include "eval/network/loader.h"
#include "eval/psqt.h"
#include "frontend/debug_log.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/platform.h"
#include "tablebases/registry.h"

namespace marvolt {

namespace {
void load_network() {
  Eval::NNUE::init(option_number("Use NNUE") != 0, option_text("EvalFile"), executable_directory);
}
void reload_network(const UciOption&) { load_network(); }
void load_tablebases(const UciOption& path) {
  tb_init(path.text(), [](const std::string& line) { sync_println(line); });
}
}  // namespace

void start_up(const char* argument0) {
  // No other thread exists yet, so the banner needs no output lock.
  std::cout << engine_identity(false) << std::endl;
  record_executable_directory(argument0);
  register_options(uci_options);
  // Option handlers of later subsystems are attached here, after
  // registration, so that none runs for the defaults.
  uci_options["Use NNUE"].set_on_change(reload_network);
  uci_options["EvalFile"].set_on_change(reload_network);
  uci_options["SyzygyPath"].set_on_change(load_tablebases);
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();
  init_kpk_bitbase();
  init_endgames();
  // Still to come: the search threads for "Threads" (which size the hash
  // from "Hash"), then clearing the search state, which loads "SyzygyPath".
  load_tablebases(uci_options["SyzygyPath"]);
  load_network();
}

void shut_down() {
  // The thread pool is resized to zero here once it exists; that waits for
  // a search that "quit" or the end of input has already told to stop.
  start_debug_log("");
}

}  // namespace marvolt
