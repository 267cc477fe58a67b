// The hand-written evaluation: material and placement, pawn structure,
// pieces and mobility, king danger, threats, passed pawns and space, blended
// by game phase into one value for the side to move (tempo included). The
// caches and the contempt come from the position's owner thread; a position
// without one uses caches private to the calling thread and no contempt.
#pragma once

#include "board/types.h"

namespace marvolt {

class Position;
class MaterialCache;
class PawnCache;

// Term slots of the trace; pieces and the king use their piece type.
enum TraceTerm : int {
  TraceMaterial = 8, TraceImbalance, TraceMobility, TraceThreats, TracePassed, TraceSpace, TraceWinnable, TraceTotal,
  TraceTermCount
};

// Every term of one evaluation per colour, White's row first.
struct TraceScores {
  PhaseScore scores[TraceTermCount][2];
};

Value classical_evaluation(const Position& pos);

// The same computation with explicit caches and contempt, recording every
// term when `trace` is given.
Value classical_evaluation(const Position& pos, MaterialCache& material, PawnCache& pawns, PhaseScore contempt,
                           TraceScores* trace);

}  // namespace marvolt
