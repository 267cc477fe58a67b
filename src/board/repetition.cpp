/*
 * Fills the cuckoo table with one entry per non-pawn piece and unordered pair of squares linked by
 * pseudo_attacks. The zobrist keys must be drawn first.
 */
#include "board/repetition.h"

#include <algorithm>
#include <utility>

#include "board/bitboard.h"
#include "board/position.h"

namespace marvolt {

HashKey CuckooKeys[CuckooSize];
Move CuckooMoves[CuckooSize];

int init_repetition_table() {
  std::fill(std::begin(CuckooKeys), std::end(CuckooKeys), HashKey(0));
  std::fill(std::begin(CuckooMoves), std::end(CuckooMoves), NoMove);
  int stored = 0;
  for (Piece pc : {2, 3, 4, 5, 6, 10, 11, 12, 13, 14})
    for (Square s1 = 0; s1 < 64; ++s1)
      for (Square s2 = s1 + 1; s2 < 64; ++s2) {
        if (!(pseudo_attacks(type_of(pc), s1) & square_bb(s2))) continue;
        Move move = make_move(s1, s2);
        HashKey key = zobrist::psq[pc][s1] ^ zobrist::psq[pc][s2] ^ zobrist::side;
        int i = cuckoo_h1(key);
        // Each swap stores the entry in hand and picks up the old one, which moves on to its other
        // slot. Picking up NoMove means the slot was free.
        while (true) {
          std::swap(CuckooKeys[i], key);
          std::swap(CuckooMoves[i], move);
          if (move == NoMove) break;
          i = i == cuckoo_h1(key) ? cuckoo_h2(key) : cuckoo_h1(key);
        }
        ++stored;
      }
  return stored;
}

}  // namespace marvolt
