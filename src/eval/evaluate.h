// The evaluation entry point: a score for the side to move, damped toward
// zero as the fifty-move counter grows and kept below the tablebase-win range.
#pragma once

#include "board/types.h"

namespace marvolt {

class Position;

Value evaluate(const Position& pos);

// The damping and clamping applied to every evaluation, whichever evaluator
// produced the raw value.
Value damp_and_clamp(Value v, int halfmove_clock);

}  // namespace marvolt
