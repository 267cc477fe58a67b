// King and pawn against king, solved exactly on first use: one bit per
// placement, set when the pawn side wins. Positions are given with the pawn
// side as White and the pawn on files a-d; callers normalise first.
#pragma once

#include "board/types.h"

namespace marvolt {

constexpr int KpkIndexCount = 2 * 24 * 64 * 64;  // 196608

// Solves every placement (a few milliseconds) unless that is done; any
// thread may call it, and the first probe does. Needs the bitboard tables.
void init_kpk_bitbase();

// True if White (king wk, pawn p on files a-d) wins against the black king bk
// with `stm` to move. Impossible placements read as not won.
bool probe_kpk(Square wk, Square p, Square bk, Color stm);

// Number of won placements, for checking the table.
int kpk_win_count();

}  // namespace marvolt
