// One self-play worker: the engine's own search driven directly (one search
// thread, its own small transposition table), playing games from varied
// openings and turning them into training lines "FEN;score;result;bestmove"
// and into whole games for the binary form.
// The search state is process-wide, so a process runs one worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/bitboard.h"
#include "eval/network/network.h"
#include "games/game_file.h"
#include "search/engine.h"

namespace marvolt::datagen {

struct SearchSettings {
  std::int64_t nodes = 5000;  // per move; 0 = no node limit
  // Each move's node limit is drawn from nodes ± this percentage. Searches
  // are otherwise deterministic, and every game from a repeated opening
  // would repeat move for move.
  int node_jitter = 5;
  int depth = 0;  // per move; 0 = no depth limit
  std::size_t hash_mb = 16;
  bool use_network = false;
  std::string eval_file;     // empty: the default network
  int chess960_percent = 0;  // share of the games from Chess960 start positions
};

// Fills the engine's tables and, for the network evaluation, loads the
// network into `network`, which every worker's engine then reads. Returns an
// error text, empty on success.
std::string prepare_engine(const SearchSettings& settings, const char* argument0, NetworkPtr& network);

// An engine with one search thread and its table, evaluating with the
// network (null: the classical evaluation); its output goes nowhere.
std::unique_ptr<Engine> start_search_thread(const SearchSettings& settings, NetworkPtr network);

struct GameRecord {
  bool dropped = false;  // the first search was too far from equal
  int positions = 0;
  int plies = 0;
  std::string lines;  // the kept positions, each ending in '\n'
  games::Game game;   // the whole game: opening, every searched move and its score
};

GameRecord play_game(Engine& engine, const SearchSettings& settings, Xorshift64Star& rng);

}  // namespace marvolt::datagen
