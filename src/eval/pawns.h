// Pawn structure: per-thread cache of pawn terms and king shelter.
#pragma once

namespace marvolt {

struct PawnCache {};

}  // namespace marvolt
