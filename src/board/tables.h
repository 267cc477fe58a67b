// The board's tables: piece-square values, attack tables and hash keys.
#pragma once

namespace marvolt {

// Fills them all, the first time only; called at start-up, before any
// position is set up.
void init_board_tables();

}  // namespace marvolt
