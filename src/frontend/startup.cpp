#include "frontend/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "board/position.h"
#include "board/tables.h"
#include "eval/endgame.h"
#include "eval/network/loader.h"
#include "eval/network/parameters.h"
#include "eval/trace.h"
#include "frontend/identity.h"
#include "frontend/uci.h"
#include "platform/output.h"
#include "platform/system.h"
#include "search/parameters.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace marvolt {

UciEngine::ProcessTables::ProcessTables() {
  init_board_tables();
  init_endgames();
}

UciEngine::UciEngine(OutputSink search_output, std::function<void(bool waiting)> poll_input)
    : engine(services(std::move(search_output), std::move(poll_input))) {
  register_options(options);
}

UciEngine::~UciEngine() { engine.shut_down(); }

EngineServices UciEngine::services(OutputSink search_output, std::function<void(bool)> poll_input) {
  EngineServices s;
  s.output = std::move(search_output);
  s.poll_input = std::move(poll_input);
  s.check_network = [this] { return check_requested_network(); };
  s.reinitialise = [this] { load_tablebases(); };
  s.rank_root_lines = [this](Position& pos, RootLines& lines, TbSearchSettings& settings) {
    rank_root(pos, lines, settings);
  };
  s.query_wdl = [this](Position& pos, bool& ok) {
    TbStatus status = Success;
    WdlOutcome wdl = query_wdl(tablebases, pos, status);
    ok = status != Failed;
    return int(wdl);
  };
  s.on_failure = [this] { queue.interrupt(); };
  return s;
}

void UciEngine::load_network() {
  engine.network = option_number("Use NNUE") != 0
                       ? marvolt::load_network(option_text("EvalFile"), executable_directory, engine.network)
                       : nullptr;
}

NetworkCheck UciEngine::inspect_requested_network() const {
  return inspect_network(option_number("Use NNUE") != 0, engine.network.get(), option_text("EvalFile"));
}

bool UciEngine::check_requested_network() {
  NetworkCheck check = inspect_requested_network();
  for (const std::string& line : check.lines) engine.print(line);
  return check.usable;
}

void UciEngine::load_tablebases() {
  tablebases.init(option_text("SyzygyPath"), [](const std::string& line) { sync_println(line); });
}

// The lines in the order the tablebases rank them, each with its rank and
// score, under the "Syzygy" options.
void UciEngine::rank_root(Position& pos, RootLines& lines, TbSearchSettings& settings) const {
  TbProbeOptions probe;
  probe.use_50_move_rule = option_number("Syzygy50MoveRule") != 0;
  probe.probe_depth = int(option_number("SyzygyProbeDepth"));
  probe.probe_limit = int(option_number("SyzygyProbeLimit"));
  std::vector<TbRootMove> moves;
  for (const RootLine& line : lines) moves.push_back({line.pv[0], line.tablebase_rank, line.tablebase_score});
  settings = tb_rank_root_moves(tablebases, pos, moves, probe);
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

void UciEngine::attach_option_handlers() {
  // A network file that cannot be read is reported at once, so that a GUI
  // user sees it before the game starts; the next search still ends the
  // engine.
  auto reload_network = [this](const UciOption&) {
    load_network();
    const std::string& name = option_text("EvalFile");
    if (!inspect_requested_network().usable)
      sync_println("info string Cannot read the network file " + name +
                   ": the next search will end the engine. Set "
                   "EvalFile to a network file (full path), back to " +
                   DefaultNetworkName + " (built in), or Use NNUE to false");
  };
  options["Use NNUE"].set_on_change(reload_network);
  options["EvalFile"].set_on_change(reload_network);
  options["Threads"].set_on_change([this](const UciOption&) {
    read_search_options();
    engine.threads_changed();
  });
  options["Hash"].set_on_change([this](const UciOption&) {
    read_search_options();
    engine.hash_changed();
  });
  options["Clear Hash"].set_on_change([this](const UciOption&) { engine.new_game(); });
  options["SyzygyPath"].set_on_change([this](const UciOption&) { load_tablebases(); });
  options["Debug Log File"].set_on_change([this](const UciOption& o) { debug_log.start(o.text()); });
#ifdef MARVOLT_TUNE
  // The reduction table is computed from ReductionScale, for the pool's threads.
  for (const params::Tunable& t : params::tunables())
    options[t.name].set_on_change([this, value = t.value](const UciOption& o) {
      *value = int(o.number());
      engine.reductions.init(engine.pool.size());
    });
#endif
}

void UciEngine::start_up(const char* argument0) {
  // Facts of the process, recorded by its first engine.
  static std::once_flag process_facts;
  std::call_once(process_facts, [argument0] {
    use_fresh_pages_for_large_blocks();
    record_executable_directory(argument0);
  });
  // Handlers are attached after registration, so that none runs for the
  // defaults.
  attach_option_handlers();
  // The search threads for "Threads" (which size the hash from "Hash"), then
  // clearing the search state, which loads "SyzygyPath".
  read_search_options();
  engine.start_up();
  load_network();
}

void UciEngine::shut_down() {
  engine.shut_down();
  debug_log.stop();
}

void UciEngine::eval_command() {
  if (!check_requested_network()) throw FatalError("", false);
  // The trace runs on the main searcher's caches, with its contempt set to
  // zero. A context of its own serves before the threads exist and while a
  // search uses the main searcher's caches and contempt.
  EvalContext* context = nullptr;
  if (!engine.pool.threads.empty() && !engine.search_running()) {
    context = engine.pool.main();
  } else {
    if (!trace_context_) trace_context_ = std::make_unique<EvalContext>();
    context = trace_context_.get();
  }
  context->set_network(engine.network.get());
  sync_println(evaluation_trace(session.position, *context, option_number("UCI_Chess960") != 0));
}

void UciEngine::end_fatally(const FatalError& error) {
  // Every search thread stops and ends before anything is printed or torn
  // down: none may run on while the process ends.
  engine.stop_thinking();
  engine.shut_down();
  if (error.what()[0]) {
    if (error.to_standard_error) std::cerr << error.what() << std::endl;
    else sync_println(error.what());
  }
  debug_log.stop();
  // Not fflush(nullptr): it would wait for standard input's lock, which a
  // blocked read holds.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // The reader of standard input may still be blocked in a read that no
  // signal ends; everything is flushed and every search thread joined, so
  // the process ends here without running static destructors under it.
  std::_Exit(1);
}

bool UciEngine::execute_guarded(const std::string& line) {
  try {
    return execute_command(line);
  } catch (const FatalError& error) {
    engine.fail(error);
    return false;
  }
}

bool UciEngine::take_line(const CommandQueue::Line& line) {
  if (engine.failed()) return false;
  if (line.from_input) debug_log.log_input(line.text, line.complete);
  return execute_guarded(line.text) && !engine.failed();
}

int UciEngine::finish() {
  // A search of the command line runs to its end; one after "quit" has
  // been told to stop, or is a perft count that runs on to its total.
  engine.pool.wait_for_search_finished();
  if (engine.failed()) end_fatally(engine.failure());
  shut_down();
  // Answers (or a log of them) that could not be written make a failure,
  // whatever the command.
  return output_intact() && debug_log.intact() ? 0 : 1;
}

int UciEngine::run(int argc, char* argv[]) {
  try {
    start_up(argc > 0 ? argv[0] : nullptr);
  } catch (const FatalError& error) {
    end_fatally(error);
  }
  if (argc > 1) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments += std::string(argv[i]) + " ";
    execute_guarded(arguments);
    return finish();
  }
  // Standard input is read by a thread of its own, so that the command
  // thread can also wake up for a fatal condition of a search thread. It
  // reads the console's buffer, never std::cin, whose buffer the debug log
  // does not touch; lines are logged as the command thread takes them.
  std::thread reader([this, input = std::cin.rdbuf()] {
    std::istream in(input);
    for (std::string line; std::getline(in, line);) {
      const bool complete = !in.eof();
      if (!line.empty() && line.back() == '\r') line.pop_back();  // a CR LF line end
      const bool quit = command_word(line) == "quit";
      queue.push(std::move(line), complete);
      if (quit) break;
    }
    queue.close();
  });
  CommandQueue::Line line;
  while (queue.wait_next(line) && take_line(line)) {
  }
  // The reader may still wait for input that never comes: end_fatally does
  // not join it.
  if (engine.failed()) end_fatally(engine.failure());
  reader.join();
  return finish();
}

int run_engine(int argc, char* argv[]) {
  reserve_standard_streams();
  // A person asking on the command line gets an answer without the engine's
  // start-up; anything else is a command for the loop.
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::cout << usage_text() << std::endl;
    return output_intact() ? 0 : 1;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::cout << version_description() << std::endl;
    return output_intact() ? 0 : 1;
  }
  // No other thread exists yet, so the banner needs no output lock.
  std::cout << engine_identity(false) << std::endl;
  UciEngine uci;
  return uci.run(argc, argv);
}

}  // namespace marvolt
