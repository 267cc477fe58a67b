#include "board/tables.h"

#include <mutex>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"

namespace marvolt {

void init_board_tables() {
  // Read-only once filled: every engine of the process shares them.
  static std::once_flag filled;
  std::call_once(filled, [] {
    init_piece_square_tables();
    init_bitboards();
    init_hash_keys();
  });
}

}  // namespace marvolt
