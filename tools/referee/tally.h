// The counts of a referee match as its games finish: the first engine's
// wins, draws and losses, the game pairs of each opening, the endings, the
// engines' faults by kind, and the pondering and clock figures; the texts
// of the report, and the machine-readable summary (JSON) that the cluster
// driver reads.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "referee/game.h"
#include "referee/match_stats.h"
#include "referee/result.h"
#include "referee/settings.h"
#include "referee/sprt.h"

namespace marvolt::referee {

struct SprtVerdict {
  SprtResult result = SprtResult::Continue;
  int pairs = 0;  // completed pairs when it was reached
  double llr = 0;
};

struct Tally {
  int played = 0;
  int wdl[3] = {};  // the first engine's wins, draws, losses
  std::array<int, 5> pairs = {};
  std::map<int, int> pair_points;  // half points of the first engine in unfinished pairs, by pair
  std::map<int, int> pair_games;
  int faults[2][FaultKindCount] = {};
  std::vector<std::string> fault_lines;  // one per fault, as fault_line() writes them
  std::map<std::string, int> endings;
  int ponder_hits = 0, ponder_misses = 0;
  double least_clock_ms = 1e18;
  std::vector<double> stop_ms;
  int overruns[2] = {};

  // Counts game number `game` (from 0) of opening pair `pair`; true when it
  // completed a pair (always false when openings are not paired).
  bool add(const GameRecord& r, int game, int pair, bool first_white, bool paired);
  int completed_pairs() const;
  int fault_total(int engine) const;
};

// "game 3: first engine: crash: killed by signal 11 ...", as printable
// UTF-8 whatever the engine wrote.
std::string fault_line(int game, const Fault& f);

// "+12.3", "-4.0", "+inf": one decimal with its sign; "+0.0" below 0.05.
std::string elo_text(double elo);
// "+12.3 [-4.0, +28.9]", or the direction of a clean sweep.
std::string estimate_text(const EloEstimate& e);
// The interval for the report: pentanomial over completed pairs when the
// match plays openings in pairs, else trinomial over games.
std::string interval_text(const Tally& t, bool paired);
// ", LLR 1.23 [-2.94, 2.94]": the ratio so far and the bounds of the test.
std::string llr_text(const Tally& t, const Sprt& sprt);
// "illegal moves 0, time forfeits 1, crashes 0, hangs 0, protocol faults 0".
std::string fault_counts(const Tally& t, int engine);

// The whole tally as one JSON object: games, requested, wdl, pairs,
// endings, faults (by engine, "first" and "second", and by count name),
// fault_lines, elo (null where infinite) and, with a test, sprt.
std::string summary_json(const Tally& t, const Settings& s, const SprtVerdict& verdict);

}  // namespace marvolt::referee
