// The text of the "eval" command: the classical evaluation broken down by
// term and colour, then the classical and final values seen from White.
#pragma once

#include <string>

namespace marvolt {

class Position;
class EvalContext;

// Evaluates a private copy of the position (set up from its FEN with the
// given Chess960 flag) owned by `context`, whose contempt is set to zero. The
// caller runs the network check first, since it reads the options. The
// text starts with the empty line and has no final line end: the caller
// prints it followed by one, under the output lock.
std::string evaluation_trace(const Position& pos, EvalContext& context, bool chess960);

}  // namespace marvolt
