/*
 * Plays the engine against itself and turns each game into text lines and a whole-game record.
 * prepare_engine has to run first, as it fills the tables and loads the network that
 * start_search_thread hands to an Engine; play_game then plays one game on that engine. Its loop
 * searches, filters, adjudicates and moves, while the state history passes into the engine for
 * each search and comes back after it. The text lines are built last, since each needs the final
 * result.
 */
#include "datagen/selfplay.h"

#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "datagen/game_rules.h"
#include "datagen/openings.h"
#include "eval/endgame.h"
#include "eval/kpk.h"
#include "eval/network/loader.h"
#include "eval/network/parameters.h"
#include "platform/system.h"
#include "search/engine.h"

namespace marvolt::datagen {

namespace {

struct SearchResult {
  Move best;
  ReportedScore score;
};

// The score of the search's last info line: the best line's, or the one it
// had before an interrupted iteration.
Value last_reported_value(const RootLine& line) {
  // A score of -InfiniteValue means the current iteration gave this line none, so the previous
  // iteration's stands in; with neither, the value is 0.
  Value v = line.score != -InfiniteValue ? line.score : line.previous_score;
  return v == -InfiniteValue ? 0 : v;
}

SearchResult search(Engine& engine, Position& pos, std::unique_ptr<StateHistory>& history,
                    const SearchSettings& settings, Xorshift64Star& rng) {
  SearchLimits limits;
  limits.start_time = engine.now();
  limits.node_limit = settings.nodes;
  const std::int64_t spread = settings.nodes * settings.node_jitter / 100;
  // With 5000 nodes and 5 percent, spread is 250: the remainder modulo 501 is 0 to 500, which
  // gives limits from 4750 to 5250. A node setting of 0 has no spread, so it stays without a limit
  // and draws no random number.
  if (spread > 0) limits.node_limit += std::int64_t(rng.next() % std::uint64_t(2 * spread + 1)) - spread;
  limits.depth_limit = settings.depth;
  engine.start_thinking(pos, std::move(history), limits, false);
  engine.pool.wait_for_search_finished();
  // The search was given ownership of the history; play_game needs it back to add the state of the
  // next move.
  history = std::move(engine.pool.held_history);
  const RootLine& line = engine.pool.main()->root_lines[0];
  return {line.pv[0], reported_score(last_reported_value(line))};
}

struct Kept {
  std::string fen;
  Color side;
  ReportedScore score;
  std::string best;  // in the position's own castling notation
};

}  // namespace

std::string prepare_engine(const SearchSettings& settings, const char* argument0, NetworkPtr& network) {
  record_executable_directory(argument0);
  init_board_tables();
  init_kpk_bitbase();
  init_endgames();
  const std::string eval_file = settings.eval_file.empty() ? DefaultNetworkName : settings.eval_file;
  network = settings.use_network ? load_network(eval_file, executable_directory) : nullptr;
  NetworkCheck check = inspect_network(settings.use_network, network.get(), eval_file);
  if (!check.usable) return "the network " + eval_file + " could not be loaded";
  return "";
}

std::unique_ptr<Engine> start_search_thread(const SearchSettings& settings, NetworkPtr network) {
  EngineServices services;
  services.output = [](const std::string&) {};  // the search's lines are nobody's
  auto engine = std::make_unique<Engine>(std::move(services));
  engine->options.threads = 1;
  engine->options.hash_mb = settings.hash_mb;
  engine->network = std::move(network);
  engine->start_up();
  return engine;
}

GameRecord play_game(Engine& engine, const SearchSettings& settings, Xorshift64Star& rng) {
  GameRecord record;
  auto history = std::make_unique<StateHistory>();
  Position pos;
  OpeningLine opening;
  play_opening(pos, *history, rng, settings.chess960_percent, &opening);
  engine.new_game();
  record.game.chess960_number = opening.chess960_number;
  // Opening moves carry no score and are not kept, so they form the unscored start of the game.
  for (Move m : opening.moves) record.game.moves.push_back({m, false, false, 0});

  std::vector<Kept> kept;
  Adjudicator adjudicator;
  Outcome outcome = Outcome::None;
  bool first = true;
  while ((outcome = board_outcome(pos)) == Outcome::None) {
    if (pos.game_ply() >= MaxGamePly) {
      outcome = Outcome::Draw;
      break;
    }
    SearchResult r = search(engine, pos, history, settings, rng);
    // Leaving the loop with first still true is what marks the game as dropped below.
    if (first && (r.score.mate || std::abs(r.score.cp) > MaxOpeningScore)) break;
    first = false;
    const bool keep = keep_position(pos, r.best, r.score);
    if (keep) kept.push_back({pos.to_fen(), pos.side_to_move(), r.score, move_text(r.best, pos.chess960())});
    record.game.moves.push_back({r.best, true, keep, r.score.cp});
    // A move that ends the game by adjudication is already in the record, but it is neither played
    // on the board nor counted in plies.
    outcome = adjudicator.record(r.score, pos.side_to_move(), pos.game_ply());
    if (outcome != Outcome::None) break;
    pos.play_move(r.best, history->emplace_back());
    ++record.plies;
  }

  // Games that never reached a first search are dropped as well.
  if (first) {
    record.dropped = true;
    return record;
  }
  record.game.outcome = outcome;
  for (const Kept& k : kept) {
    record.lines += k.fen + ";" + std::to_string(k.score.cp) + ";" + std::to_string(result_for(outcome, k.side)) + ";" +
                    k.best + "\n";
    ++record.positions;
  }
  return record;
}

}  // namespace marvolt::datagen
