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
#include "frontend/uci.h"
#include "search/commands.h"
#include "search/hooks.h"

namespace marvolt {

namespace {
void load_network() {
  Eval::NNUE::init(option_number("Use NNUE") != 0, option_text("EvalFile"), executable_directory);
}
void reload_network(const UciOption&) { load_network(); }
void resize_threads(const UciOption&) {
  read_search_options();
  threads_changed();
}
void resize_hash(const UciOption&) {
  read_search_options();
  hash_changed();
}
void clear_hash(const UciOption&) { new_game(); }
void check_requested_network() {
  check_network(option_text("EvalFile"), [](const std::string& line) { sync_println(line); });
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
  uci_options["Threads"].set_on_change(resize_threads);
  uci_options["Hash"].set_on_change(resize_hash);
  uci_options["Clear Hash"].set_on_change(clear_hash);
  search_hooks.check_network = check_requested_network;
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();
  init_kpk_bitbase();
  init_endgames();
  // The search threads for "Threads" (which size the hash from "Hash"), then
  // clearing the search state (which will load "SyzygyPath").
  read_search_options();
  search_start_up();
  load_network();
}

void shut_down() {
  // Waits for a search that "quit" or the end of input has already told to
  // stop, so that it prints its bestmove, then ends every search thread.
  search_shut_down();
  start_debug_log("");
}

}  // namespace marvolt
