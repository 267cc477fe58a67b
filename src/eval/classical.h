// The hand-written evaluation: material and placement, pawn structure,
// pieces and mobility, king danger, threats, passed pawns and space, blended
// by game phase into one value for the side to move (tempo included). The
// caches and the contempt come from the position's owner (eval/context.h);
// a position without one uses caches private to the calling thread and no
// contempt.
#pragma once

#include "board/types.h"

namespace marvolt {

class Position;
class MaterialCache;
class PawnCache;
struct MaterialInfo;
struct PawnInfo;

// Term slots of the trace; pieces and the king use their piece type.
enum TraceTerm : int {
  TraceMaterial = 8,
  TraceImbalance,
  TraceMobility,
  TraceThreats,
  TracePassed,
  TraceSpace,
  TraceWinnable,
  TraceTotal,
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

// Steps of the final blend, offered on their own so that their rounding can
// be checked.

// The charge for a king-danger count: nothing up to 100, then
// (danger² / 4096, danger / 16).
PhaseScore king_danger_cost(int danger);

// The winnability adjustment: complexity moves each half toward zero (or,
// when positive, enlarges the endgame half) without changing its sign.
PhaseScore winnability_adjusted(PhaseScore score, int complexity);

// The scale factor for the stronger colour: the material table's (or its
// scaling evaluator's), with the generic rules replacing a normal factor.
int final_scale_factor(const Position& pos, const MaterialInfo& material, const PawnInfo& pawns, Color strong);

// The phase-weighted value with the endgame half scaled, truncated to a
// multiple of 16, from White's point of view and without tempo.
Value interpolate(PhaseScore score, int phase, int scale_factor);

}  // namespace marvolt
