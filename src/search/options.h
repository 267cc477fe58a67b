// The option values the search reads, as plain fields of its engine. The
// command loop's option handlers write them; the search reads them when a
// search starts (and the table clearing reads the thread count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace marvolt {

struct SearchOptions {
  int threads = 1;                         // "Threads"
  std::size_t hash_mb = 16;                // "Hash"
  bool ponder = false;                     // "Ponder"
  int multi_pv = 1;                        // "MultiPV"
  int skill_level = 20;                    // "Skill Level"
  bool limit_strength = false;             // "UCI_LimitStrength"
  int uci_elo = 1350;                      // "UCI_Elo"
  int contempt = 24;                       // "Contempt"
  std::string analysis_contempt = "Both";  // "Analysis Contempt": Off, White, Black or Both
  bool analyse_mode = false;               // "UCI_AnalyseMode"
  bool show_wdl = false;                   // "UCI_ShowWDL"
  int move_overhead = 10;                  // "Move Overhead"
  int slow_mover = 100;                    // "Slow Mover"
  std::int64_t nodestime = 0;              // "nodestime"
  bool chess960 = false;                   // "UCI_Chess960", for move texts
};

}  // namespace marvolt
