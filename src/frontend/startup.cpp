#include "frontend/startup.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/endgame.h"
#include "eval/network/loader.h"
#include "eval/network/parameters.h"
#include "frontend/debug_log.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/uci.h"
#include "platform/output.h"
#include "platform/system.h"
#include "search/commands.h"
#include "search/hooks.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace marvolt {

namespace {
// The network and the tablebase registry are read by the search threads
// without locks. Their handlers run only after before_option_action has
// ended a running search, which also orders the search's reads before the
// change's writes.
void load_network() { Eval::NNUE::init(option_number("Use NNUE") != 0, option_text("EvalFile"), executable_directory); }
// A file that cannot be read is reported at once, so that a GUI user sees
// it before the game starts; the next search still ends the engine.
void reload_network(const UciOption&) {
  load_network();
  const std::string& name = option_text("EvalFile");
  if (!inspect_network(name).usable)
    sync_println("info string Cannot read the network file " + name +
                 ": the next search will end the engine. Set "
                 "EvalFile to a network file (full path), back to " +
                 DefaultNetworkName + " (built in), or Use NNUE to false");
}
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
void load_tablebases(const UciOption& path) {
  tb_init(path.text(), [](const std::string& line) { sync_println(line); });
}
// The search's tablebase seams: reloading with the search state, ranking the
// root with the "Syzygy" options, and the WDL probe inside the search.
void reload_tablebases() { load_tablebases(uci_options["SyzygyPath"]); }
void rank_root(Position& pos, RootLines& lines, TbSearchSettings& settings) {
  TbProbeOptions options;
  options.use_50_move_rule = option_number("Syzygy50MoveRule") != 0;
  options.probe_depth = int(option_number("SyzygyProbeDepth"));
  options.probe_limit = int(option_number("SyzygyProbeLimit"));
  std::vector<TbRootMove> moves;
  for (const RootLine& line : lines) moves.push_back({line.pv[0], line.tablebase_rank, line.tablebase_score});
  settings = tb_rank_root_moves(pos, moves, options);
  // The lines in the ranked order, each with its rank and score.
  RootLines ranked;
  ranked.reserve(lines.size());
  for (const TbRootMove& m : moves) {
    // Lines already taken are left with an empty line of moves.
    RootLine& line = *std::find_if(lines.begin(), lines.end(),
                                   [&](const RootLine& l) { return !l.pv.empty() && l.pv[0] == m.move; });
    line.tablebase_rank = m.rank;
    line.tablebase_score = m.score;
    ranked.push_back(std::move(line));
  }
  lines = std::move(ranked);
}
int probe_wdl(Position& pos, bool& ok) {
  TbStatus status = Success;
  WdlOutcome wdl = query_wdl(pos, status);
  ok = status != Failed;
  return wdl;
}
}  // namespace

void start_up(const char* argument0) {
  use_fresh_pages_for_large_blocks();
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
  uci_options["SyzygyPath"].set_on_change(load_tablebases);
  before_option_action = finish_search;
  search_hooks.check_network = check_requested_network;
  search_hooks.reinitialise = reload_tablebases;
  search_hooks.rank_root_lines = rank_root;
  search_hooks.query_wdl = probe_wdl;
  init_board_tables();
  init_endgames();
  // The search threads for "Threads" (which size the hash from "Hash"), then
  // clearing the search state, which loads "SyzygyPath".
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

int run_engine(int argc, char* argv[]) {
  reserve_standard_streams();
  // Answers (or a log of them) that could not be written make a failure,
  // whatever the command.
  auto exit_status = [] { return output_intact() && debug_log_intact() ? 0 : 1; };
  // A person asking on the command line gets an answer without the engine's
  // start-up; anything else is a command for the loop.
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::cout << usage_text() << std::endl;
    return exit_status();
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::cout << version_description() << std::endl;
    return exit_status();
  }
  start_up(argc > 0 ? argv[0] : nullptr);
  command_loop(argc, argv);
  shut_down();
  return exit_status();
}

}  // namespace marvolt
