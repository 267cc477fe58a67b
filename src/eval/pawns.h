// Pawn structure and king shelter: the terms that depend only on the pawns
// (and, for the shelter, on one king square and that side's castling
// rights), computed once per pawn structure and kept in a per-thread cache
// keyed by the pawn key. The shelter is cached inside the same record.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "board/bitboard.h"
#include "board/types.h"

namespace marvolt {

class Position;

struct PawnInfo {
  HashKey key;
  PhaseScore score[2];      // pawn-structure terms, each from its own colour's view
  Bitboard passed[2];       // passed-pawn candidates
  Bitboard attacks[2];      // squares attacked by the colour's pawns
  Bitboard attack_span[2];  // squares the colour's pawns attack now or after advancing
  Square king_square[2];    // king square the cached shelter belongs to, NoSquare if none
  PhaseScore king_safety[2];
  int castling[2];    // castling rights the cached shelter belongs to
  int blocked_count;  // pawns whose front square is held or doubly attacked by enemy pawns
};

// One record per slot, addressed by the low bits of the pawn key. The records
// live on the heap so that a thread object stays small.
class PawnCache {
 public:
  static constexpr int Size = 131072;
  // Zero from the system: a record takes memory once a lookup writes it.
  PawnCache() : entries_(static_cast<PawnInfo*>(std::calloc(Size, sizeof(PawnInfo)))) {
    if (!entries_) throw std::bad_alloc();
  }
  PawnInfo& slot(HashKey key) { return entries_[key & (Size - 1)]; }
  void clear() { std::fill(entries_.get(), entries_.get() + Size, PawnInfo{}); }

 private:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<PawnInfo[], FreeDeleter> entries_;
};

// The record for the position's pawn structure, computed on a miss.
PawnInfo& lookup_pawns(const Position& pos, PawnCache& cache);

// The shelter of colour c's pawns for a king on s.
PhaseScore shelter_at(const PawnInfo& pawns, const Position& pos, Color c, Square s);

// Colour c's king shelter, recomputed only when its king square or castling
// rights differ from those it was cached for.
PhaseScore king_shelter_score(PawnInfo& pawns, const Position& pos, Color c);

}  // namespace marvolt
