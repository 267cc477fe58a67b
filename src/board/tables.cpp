#include "board/tables.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"

namespace marvolt {

void init_board_tables() {
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();
}

}  // namespace marvolt
