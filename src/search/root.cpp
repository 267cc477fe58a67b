// Iterative deepening with aspiration windows and MultiPV, the main
// thread's whole search with time decisions, reduced strength and the
// choice of the reported thread, and the "info" and "bestmove" output.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/engine.h"
#include "search/parameters.h"
#include "search/search.h"

namespace marvolt {

using namespace params;

namespace {

// Drives a search from the root and turns its result into protocol text. The main thread sets up
// clock and table, wakes the helpers and then runs the deepening loop, which calls the node search
// for each line and depth, keeps the lines sorted best first and leaves the answer in the first of
// them. Time decisions between iterations and limit checks inside nodes both end the work through
// the pool's stop flag. After raising it, the main thread waits for the helpers before it compares
// threads, because their lines must no longer change while they are read.
struct WeakPlay {
  int level;
  Move chosen;
};

// Shares the time seed of the level draw but keeps its state across searches.
Move pick_weakened_move(WeakPlay& weak, const RootLines& lines, std::size_t multi_pv, Xorshift64Star& rng) {
  Value top = lines[0].score;
  int delta = std::min(top - lines[multi_pv - 1].score, WeakSpreadMax);
  int weakness = WeaknessBase - WeaknessStep * weak.level;
  Value max_score = -InfiniteValue;
  for (std::size_t i = 0; i < multi_pv; ++i) {
    unsigned r = unsigned(rng.next());
    // The push has a part that grows with the distance from the top and a random part scaled by
    // the spread. With weakness 100, top 50, a line at 20, delta 30 and r % 100 = 40, the dividend
    // is 100 * 30 + 30 * 40 = 4200.
    int push = int((unsigned(weakness * (top - lines[i].score)) + unsigned(delta) * (r % unsigned(weakness))) /
                   WeakPushDivisor);
    // On a tie the later line wins.
    if (lines[i].score + push >= max_score) {
      max_score = lines[i].score + push;
      weak.chosen = lines[i].pv[0];
    }
  }
  return weak.chosen;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Turns the sign to White's point of view and halves the second component: ct 24 gives (24, 12)
// with White at the root and (-24, -12) with Black.
PhaseScore contempt_for(int ct, Color root_side) {
  PhaseScore s = make_phase_score(ct, ct / 2);
  return root_side == White ? s : -s;
}

}  // namespace

// Wins per thousand from a logistic curve whose centre a and width b are cubic polynomials of the
// capped ply. A score equal to a makes the exponent 0 and gives int(0.5 + 1000 / 2) = 500.
int win_rate(Value v, int ply) {
  double m = std::min(ply, WinRateMaxPly) / WinRatePlyScale;
  auto cubic = [m](const double(&c)[4]) { return ((c[0] * m + c[1]) * m + c[2]) * m + c[3]; };
  double a = cubic(WinRateCentre), b = cubic(WinRateWidth);
  double x = std::clamp(to_centipawns_exact(v), -WinRateMaxCentipawns, WinRateMaxCentipawns);
  return int(0.5 + 1000 / (1 + std::exp((a - x) / b)));
}

std::string pv_info_text(const Position& pos, Depth depth, Value alpha, Value beta) {
  const Searcher* t = static_cast<const Searcher*>(pos.owner());
  const Engine& engine = t->engine();
  // The engine's elapsed time is never negative: el is at least 1.
  const std::int64_t el = engine.elapsed() + 1;
  const SearchOptions& options = engine.options;
  const TbSearchSettings& tablebases = engine.tb_settings;
  const RootLines& lines = t->root_lines;
  std::size_t multi_pv = std::min<std::size_t>(std::size_t(std::max(options.multi_pv, 1)), lines.size());
  std::uint64_t nodes = engine.pool.nodes_searched();
  std::uint64_t tb_hits = engine.pool.tb_hits() + (tablebases.root_in_table ? lines.size() : 0);
  std::string text;

  for (std::size_t i = 0; i < multi_pv; ++i) {
    // A line still at -InfiniteValue has no score from this iteration, so it is shown with its
    // previous score and one ply less: 11 instead of 12.
    bool updated = lines[i].score != -InfiniteValue;
    if (depth == 1 && !updated && i > 0) continue;
    Depth d = updated ? depth : std::max(1, depth - 1);
    Value v = updated ? lines[i].score : lines[i].previous_score;
    if (v == -InfiniteValue) v = 0;
    bool tb = tablebases.root_in_table && std::abs(v) < MateThreshold;
    if (tb) v = lines[i].tablebase_score;

    if (!text.empty()) text += "\n";
    text += "info depth " + std::to_string(d) + " seldepth " + std::to_string(lines[i].selective_depth) + " multipv " +
            std::to_string(i + 1) + " score " + value_text(v);
    if (options.show_wdl) {
      // The loss rate is the win rate of the negated score, and the draw rate is what remains of
      // 1000: 300 and 200 leave 500.
      int w = win_rate(v, pos.game_ply()), l = win_rate(-v, pos.game_ply());
      text += " wdl " + std::to_string(w) + " " + std::to_string(1000 - w - l) + " " + std::to_string(l);
    }
    if (!tb && i == t->line_index) text += v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "";
    text += " nodes " + std::to_string(nodes) + " nps " + std::to_string(nodes * 1000 / std::uint64_t(el));
    if (el > 1000) text += " hashfull " + std::to_string(engine.table.fill_permille());
    text += " tbhits " + std::to_string(tb_hits) + " time " + std::to_string(el) + " pv";
    for (Move m : lines[i].pv) (text += ' ') += move_text(m, pos.chess960());
  }
  return text;
}

// Lengthens a one-move variation by the stored reply, so that a ponder move can be offered. It
// changes the line in place, restores the position, and returns true when a reply was added.
bool ponder_from_table(RootLine& line, Position& pos, const TranspositionTable& table) {
  if (line.pv.size() != 1 || line.pv[0] == NoMove) return false;
  PositionState st;
  pos.play_move(line.pv[0], st);
  bool found;
  TableEntry* slot = table.lookup(pos.key(), found);
  if (found) {
    Move m = slot->move();
    if (LegalMoveList(pos).contains(m)) line.pv.push_back(m);
  }
  pos.take_back(line.pv[0]);
  return line.pv.size() > 1;
}

// Main thread and helpers run this same loop, each on its own root position and lines. Helpers
// take no notice of the depth limit and go on until the pool stops; time checks, output and the
// weakened pick belong to the main thread.
void Searcher::iterative_deepening() {
  Engine& engine = *engine_;
  const SearchOptions& options = engine.options;
  const SearchLimits& limits = engine.limits;
  ThreadPool& pool = engine.pool;
  const bool is_main = thread_index == 0;
  MainThread* main = is_main ? static_cast<MainThread*>(this) : nullptr;

  // The nodes look back up to seven frames (the follow-up histories) and
  // ahead up to two: empty frames stand before the root and after the last ply.
  constexpr int FramesBefore = 7, FramesAfter = 3;
  SearchFrame frames[FramesBefore + PlyLimit + FramesAfter];
  std::memset(static_cast<void*>(frames), 0, sizeof(frames));
  SearchFrame* root = frames + FramesBefore;
  // Nodes near the root read follow_up up to six frames back, so the frames before it need a valid
  // table.
  for (int i = 0; i < FramesBefore; ++i) frames[i].follow_up = &follow_up_history.table[0][0][NoPiece][0];
  Move pv[PlyLimit + 1];
  root->pv = pv;

  if (is_main)
    for (Value& v : main->recent_scores) v = main->previous_score == InfiniteValue ? 0 : main->previous_score;

  early_ply_history.shift();

  std::size_t multi_pv = std::size_t(std::max(options.multi_pv, 1));

  // Reduced strength: a fractional level is rounded up at random.
  double level = options.limit_strength ? std::clamp(std::pow((options.uci_elo - EloBase) / EloScale, 1 / EloExponent),
                                                     0.0, double(MaxSkillLevel))
                                        : double(options.skill_level);
  Xorshift64Star level_rng{std::uint64_t(engine.now())};
  std::uint64_t draw = level_rng.next();
  double whole = std::floor(level);
  // The low bits of the draw are compared with the fraction: level 7.25 becomes 8 for a quarter of
  // the draws and 7 otherwise. The mask needs LevelFractionUnit to be a power of two.
  WeakPlay weak{
      int(whole) + (double(std::uint32_t(draw) & (LevelFractionUnit - 1)) < (level - whole) * LevelFractionUnit),
      NoMove};
  const bool weakened = weak.level < MaxSkillLevel;

  hash_hit_average = std::uint64_t(HashHitStartRate) * HashHitWindow;

  const Color root_side = root_position.side_to_move();
  int ct = from_centipawns(options.contempt);
  // In analysis contempt can be tied to a colour: with "white" and Black to move, ct is negated
  // here and again in contempt_for, so the result still favours White.
  if (limits.infinite || options.analyse_mode) {
    std::string mode = lower(options.analysis_contempt);
    if (mode == "off") ct = 0;
    else if (mode == "white") ct = root_side == White ? ct : -ct;
    else if (mode == "black") ct = root_side == Black ? ct : -ct;
  }
  contempt = contempt_for(ct, root_side);

  if (weakened) multi_pv = std::max<std::size_t>(multi_pv, WeakMultiPv);
  multi_pv = std::min(multi_pv, root_lines.size());

  Value best_value = -InfiniteValue, alpha = -InfiniteValue, beta = InfiniteValue, delta = -InfiniteValue;
  double stability_factor = 1;
  double total_best_move_switches = 0;
  int iteration = 0;
  int repeat_search_count = 0;
  Move latest_best_move = NoMove;
  int best_move_since_depth = 0;

  while (++iteration_depth < PlyLimit && !pool.stop &&
         !(is_main && limits.depth_limit && iteration_depth > limits.depth_limit)) {
    if (is_main) total_best_move_switches /= 2;
    // Saved before the searches overwrite score: it centres the next window and breaks ties in the
    // sort.
    for (RootLine& line : root_lines) line.previous_score = line.score;

    std::size_t line_group_start = 0;
    line_group_end = 0;
    // While the time check holds the depth back, iteration_depth still rises and this count takes
    // the gain off the searched depth.
    if (!pool.deepen_next_iteration) ++repeat_search_count;

    for (line_index = 0; line_index < multi_pv && !pool.stop; ++line_index) {
      // Lines are searched in groups of equal tablebase rank.
      if (line_index == line_group_end) {
        // Ranks 5, 5, 3 form the groups [0, 2) and [2, 3). Sorting stays inside a group, so a
        // search score cannot move a line across ranks.
        line_group_start = line_group_end;
        for (++line_group_end; line_group_end < root_lines.size(); ++line_group_end)
          if (root_lines[line_group_end].tablebase_rank != root_lines[line_group_start].tablebase_rank) break;
      }
      selective_depth = 0;

      if (iteration_depth >= AspirationMinDepth) {
        Value prev = root_lines[line_index].previous_score;
        delta = AspirationWindow;
        alpha = std::max(prev - AspirationWindow, -InfiniteValue);
        beta = std::min(prev + AspirationWindow, InfiniteValue);
        // Dynamic contempt: more of it when we stand better.
        int dct = ct + (DynamicContemptBase - ct / 2) * prev / (std::abs(prev) + DynamicContemptScale);
        // A previous score equal to DynamicContemptScale adds half of DynamicContemptBase - ct /
        // 2, and larger ones approach the whole.
        contempt = contempt_for(dct, root_side);
      }

      aspiration_fail_highs = 0;
      while (true) {
        Depth d = std::max(1, iteration_depth - aspiration_fail_highs - repeat_search_count);
        best_value = search_node<PV>(root_position, root, alpha, beta, d, false);
        // Lines not rescored hold -InfiniteValue and keep their order. Sorting before the stop
        // test puts the best line first even when the search was cut short.
        std::stable_sort(root_lines.begin() + line_index, root_lines.begin() + line_group_end);
        if (pool.stop) break;

        if (is_main && multi_pv == 1) {
          if (alpha < best_value && best_value < beta) break;
          if (engine_->elapsed() > InfoDelayMs)
            engine_->print(pv_info_text(root_position, iteration_depth, alpha, beta));
        }

        if (best_value <= alpha) {
          // With a window of 10 to 40, a score of 5 and delta 20, the next window is -15 to 25.
          beta = (alpha + beta) / 2;
          alpha = std::max(best_value - delta, -InfiniteValue);
          aspiration_fail_highs = 0;
          if (is_main) main->stop_at_ponderhit = false;
        } else if (best_value >= beta) {
          beta = std::min(best_value + delta, InfiniteValue);
          ++aspiration_fail_highs;
        } else {
          break;
        }
        delta += delta / AspirationGrowthShare + AspirationGrowth;
      }

      std::stable_sort(root_lines.begin() + line_group_start, root_lines.begin() + line_index + 1);
      if (is_main && (pool.stop || line_index + 1 == multi_pv || engine_->elapsed() > InfoDelayMs))
        engine_->print(pv_info_text(root_position, iteration_depth, alpha, beta));
    }

    if (!pool.stop) finished_depth = iteration_depth;
    if (root_lines[0].pv[0] != latest_best_move) {
      latest_best_move = root_lines[0].pv[0];
      best_move_since_depth = iteration_depth;
    }

    // The limit counts moves and the score distance plies, so 3 accepts a mate within 6. A helper
    // leaves a request and wakes the main thread, which may already sleep in its wait.
    if (limits.mate_in && best_value >= MateThreshold && MateValue - best_value <= 2 * limits.mate_in) {
      if (is_main) pool.stop = true;
      else {
        pool.stop_requested = true;
        pool.main()->wake_waiting_search();
      }
    }

    if (!is_main) continue;

    if (pool.stop_requested) pool.stop = true;

    if (weakened && iteration_depth == weak.level + 1) pick_weakened_move(weak, root_lines, multi_pv, main->weak_rng);

    if (limits.uses_clock() && !pool.stop && !main->stop_at_ponderhit)
      main->iteration_time_check(best_value, iteration, best_move_since_depth, total_best_move_switches,
                                 stability_factor);

    // Stored after the time check, which compares with this slot while it holds the score of four
    // iterations ago.
    main->recent_scores[iteration] = best_value;
    iteration = (iteration + 1) % 4;
  }

  if (!is_main) return;
  main->last_stability_factor = stability_factor;
  if (weakened) {
    Move chosen = weak.chosen ? weak.chosen : pick_weakened_move(weak, root_lines, multi_pv, main->weak_rng);
    auto it = std::find(root_lines.begin(), root_lines.end(), chosen);
    if (it != root_lines.end()) std::swap(root_lines[0], *it);
  }
}

// Scales the optimum time by how far the score fell, how long the best move has stood and how
// often the threads changed it. Past the total the pool stops, or, while pondering, the stop is
// left for the ponderhit.
void MainThread::iteration_time_check(Value best_value, int iteration, int best_move_since_depth,
                                      double& total_best_move_switches, double& stability_factor) {
  ThreadPool& pool = engine_->pool;
  double falling_eval = std::clamp((FallingEvalBase + FallingEvalScale * (previous_score - best_value) +
                                    FallingEvalScale * (recent_scores[iteration] - best_value)) /
                                       FallingEvalDivisor,
                                   FallingEvalMin, FallingEvalMax);
  // The best move has been stable for many iterations.
  stability_factor = best_move_since_depth + StableBestMoveIterations < finished_depth ? StableFactor : UnstableFactor;
  double reduction = (TimeReductionBase + last_stability_factor) / (TimeReductionScale * stability_factor);

  for (std::size_t i = 0; i < pool.size(); ++i) {
    Searcher& t = pool.searcher(i);
    total_best_move_switches += double(t.best_move_switches.load(std::memory_order_relaxed));
    t.best_move_switches = 0;
  }
  double instability = 1 + BestMoveChangeWeight * total_best_move_switches / double(pool.size());

  double total_time = double(engine_->time.optimum_time) * falling_eval * reduction * instability;
  if (root_lines.size() == 1) total_time = std::min(SingleMoveTimeMs, total_time);

  if (double(engine_->elapsed()) > total_time) {
    if (ponder) stop_at_ponderhit = true;
    else pool.stop = true;
  } else {
    // A pause in deepening lasts one check: with the flag already false the inner condition fails
    // and the flag is set again.
    pool.deepen_next_iteration =
        !(pool.deepen_next_iteration && !ponder && double(engine_->elapsed()) > RepeatDepthTimeShare * total_time);
  }
}

void MainThread::check_limits() {
  const SearchLimits& limits = engine_->limits;
  ThreadPool& pool = engine_->pool;
  if (engine_->services().poll_input) engine_->services().poll_input(false);
  // Nothing but a fatal condition cuts the first iteration short: it takes
  // microseconds, and without it the move played is one nobody looked at.
  if (finished_depth == 0) return;
  // A stop request counts even while pondering, whereas the clock and node limits below wait for
  // the end of it.
  if (pool.stop_requested) pool.stop = true;
  std::int64_t e = engine_->elapsed();
  if (ponder) return;
  const bool out_of_time = e > engine_->time.maximum_time - MaximumTimeMarginMs || stop_at_ponderhit;
  if ((limits.uses_clock() && out_of_time) || (limits.move_time && e >= limits.move_time) ||
      (limits.node_limit && std::int64_t(pool.nodes_searched()) >= limits.node_limit))
    pool.stop = true;
}

// Runs one command to its end. A perft, a failed network check and a fatal error leave without a
// bestmove; an interrupted or finished search gives one.
void MainThread::main_search() {
  Engine& engine = *engine_;
  const EngineServices& services = engine.services();
  SearchLimits& limits = engine.limits;
  ThreadPool& pool = engine.pool;
  if (limits.perft_depth) {
    std::uint64_t count = engine.perft_with_divide(root_position, limits.perft_depth, &pool.stop_requested);
    node_count = count;
    // An interrupted count is no result: no total is given for it.
    engine_->print(pool.stop_requested ? std::string("info string perft stopped")
                                       : "\nNodes searched: " + std::to_string(count) + "\n");
    return;
  }

  const Color us = root_position.side_to_move();
  engine.time.set_up(limits, engine.options, us, root_position.game_ply());
  engine.table.advance_generation();
  // A missing network ends the engine: the command thread ends it once this
  // search, which answers nothing, is over.
  if (services.check_network && !services.check_network()) {
    engine.fail(FatalError("", false));
    return;
  }

  // The NoMove line stands for mate or stalemate and keeps root_lines[0] valid for the answer
  // below.
  if (root_lines.empty()) {
    root_lines.emplace_back(NoMove);
    engine_->print("info depth 0 score " + value_text(root_position.checkers() ? -MateValue : DrawValue));
  } else {
    pool.wake_helpers();
    // A tablebase file that cannot be used ends the engine: the search
    // stops, its helpers with it, and the command thread ends the rest.
    try {
      iterative_deepening();
    } catch (const FatalError& error) {
      engine.fail(error);
    }
  }

  // The protocol forbids answering before "stop" or "ponderhit" in these
  // modes. The wait sleeps: while pondering, the processor is the opponent's.
  {
    std::unique_lock<std::mutex> lock(wait_mutex_);
    auto may_answer = [&] { return pool.stop || pool.stop_requested || !(ponder || limits.infinite); };
    // With the only thread, nobody else could wake this one: it asks the command loop.
    while (services.poll_input && !may_answer()) {
      // Released during the call, so that code run from the command loop can take the mutex.
      lock.unlock();
      services.poll_input(true);
      lock.lock();
    }
    wait_condition_.wait(lock, may_answer);
  }

  // Needed even when the loop ended by itself: helpers do not obey the depth limit, and the wait
  // for them would last.
  pool.stop = true;
  pool.wait_for_helpers();

  if (limits.nodes_as_time) engine.time.available_nodes += limits.increment[us] - std::int64_t(pool.nodes_searched());

  // A fatal condition on any thread (a tablebase file) leaves no answer.
  if (engine.failed()) return;

  Searcher* best = this;
  const SearchOptions& options = engine.options;
  // Only a plain search votes. A weakened one has swapped its pick to the front, and another
  // thread's line would undo that.
  if (options.multi_pv == 1 && !limits.depth_limit && options.skill_level >= MaxSkillLevel && !options.limit_strength &&
      root_lines[0].pv[0] != NoMove)
    best = pool.vote_best_thread();

  previous_score = best->root_lines[0].score;

  if (best != this)
    engine_->print(pv_info_text(best->root_position, best->finished_depth, -InfiniteValue, InfiniteValue));

  RootLine& line = best->root_lines[0];
  std::string text = "bestmove " + move_text(line.pv[0], root_position.chess960());
  // A successful fallback has added the second move, so pv[1] exists on both paths.
  if (line.pv.size() >= 2 || ponder_from_table(line, root_position, engine.table))
    text += " ponder " + move_text(line.pv[1], root_position.chess960());
  engine_->print(text);
}

}  // namespace marvolt
