// The evaluation entry point: a score for the side to move.
#pragma once

#include "board/types.h"

namespace marvolt {

class Position;

Value evaluate(const Position& pos);

}  // namespace marvolt
