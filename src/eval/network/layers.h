// The network's forward pass: both perspectives of the accumulator clipped
// to 0..127 and joined with the side to move first, then three integer
// affine layers with clipped activations, scaled to a Value for the side to
// move. The vector form of the build's instruction set (AVX-512 with or
// without VNNI, AVX2, SSE4.1, NEON, WebAssembly SIMD) and the scalar
// reference give identical results.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "eval/network/parameters.h"

namespace marvolt {

class Network;
class Position;

// Forward pass from the accumulator values of the side to move (us) and of
// the other side (them); the build's fastest form.
Value propagate(const LayerParameters& layers, const std::int16_t* us, const std::int16_t* them);
// The same computed value by value.
Value propagate_scalar(const LayerParameters& layers, const std::int16_t* us, const std::int16_t* them);

// The network's judgement of the position, for the side to move. Brings the
// current state's accumulator up to date first. Needs both kings on the
// board.
Value network_score(Position& pos, const Network& net);
// The same through the scalar forward pass.
Value network_score_scalar(Position& pos, const Network& net);

}  // namespace marvolt
