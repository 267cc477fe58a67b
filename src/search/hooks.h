// The search's seams to the endgame tablebases and the network. Until they are
// connected every hook is empty: the root is not ranked, the search never
// probes and no network check runs.
#pragma once

#include "board/types.h"
#include "search/root_line.h"
#include "tablebases/probe.h"

namespace marvolt {

class Position;

// The tablebase settings of the running search, from the root ranking.
inline TbSearchSettings tb_settings;

struct SearchHooks {
  // Ranks the root lines (tablebase_rank, tablebase_score) and fills the
  // settings for the coming search.
  void (*rank_root_lines)(Position& pos, RootLines& lines, TbSearchSettings& settings) = nullptr;
  // WDL probe from the side to move's point of view (-2 .. 2); sets ok to
  // false when the probe failed.
  int (*query_wdl)(Position& pos, bool& ok) = nullptr;
  // Re-registers the tablebase files of "SyzygyPath" (search-state clearing).
  void (*reinitialise)() = nullptr;
  // Checks that the requested evaluation is available before a search
  // (the network's check, ends the process when a requested network is missing).
  void (*check_network)() = nullptr;
  // Where the search has the only thread of the program (WebAssembly
  // without shared memory): lets the command loop take "stop", "ponderhit"
  // and "isready" during the search. Called from the periodic limit check,
  // and repeatedly (waiting true: it may sleep) while an infinite or
  // pondering search waits for its "stop".
  void (*poll_input)(bool waiting) = nullptr;
};

inline SearchHooks search_hooks;

}  // namespace marvolt
