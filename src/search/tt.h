// The transposition table: one engine's hash table of search results,
// shared by all its search threads without locks. Readers tolerate torn slots:
// a NoValue score is ignored and a stored move is tested for pseudo-legality
// before use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/types.h"

namespace marvolt {

enum Bound : int { BoundNone = 0, BoundUpper = 1, BoundLower = 2, BoundExact = 3 };

constexpr int TableDepthOffset = 7;
constexpr Depth StandPatDepth = -6;    // results without a search depth
constexpr Depth QuiescenceDepth = -1;  // quiescence nodes below their first ply

#pragma pack(push, 1)
struct TableEntry {
  Move move() const { return Move(move16); }
  Value value() const { return value16; }
  Value eval() const { return eval16; }
  Depth depth() const { return Depth(depth8) - TableDepthOffset; }
  bool is_pv() const { return age_bound & 4; }
  Bound bound() const { return Bound(age_bound & 3); }

  // The generation is the table's current one (TranspositionTable::generation).
  void store(HashKey key, Value v, bool pv, Bound b, Depth d, Move m, Value ev, std::uint8_t generation);

  std::uint16_t check16;
  std::uint8_t depth8;
  std::uint8_t age_bound;
  std::uint16_t move16;
  std::int16_t value16;
  std::int16_t eval16;
};
#pragma pack(pop)
static_assert(sizeof(TableEntry) == 10);

struct TableCluster {
  static constexpr int SlotCount = 3;
  TableEntry slot[SlotCount];
  char padding[2];
};
static_assert(sizeof(TableCluster) == 32);

class TranspositionTable {
 public:
  ~TranspositionTable();

  // A new table, zero from the system; its pages cost memory once written.
  // Throws FatalError (search/engine.h) when the system has no such block.
  void set_size_mb(std::size_t mb);
  // Zeroes a table that was written since it was made or last cleared.
  void clear();
  void advance_generation() { generation_ = std::uint8_t(generation_ + 8); }
  std::uint8_t generation() const { return generation_; }

  TableCluster* cluster_for(HashKey key) const {
    return &clusters_[std::uint64_t((unsigned __int128)key * (unsigned __int128)cluster_count_ >> 64)];
  }
  void prefetch(HashKey key) const { __builtin_prefetch(cluster_for(key)); }

  // The slot for the key and whether it holds the key's position. Never null.
  TableEntry* lookup(HashKey key, bool& found) const;
  int fill_permille() const;

  std::uint64_t cluster_count() const { return cluster_count_; }

 private:
  std::uint64_t cluster_count_ = 0;
  TableCluster* clusters_ = nullptr;
  std::uint8_t generation_ = 0;
  // Set by the first lookup, so that clearing an unused table costs nothing.
  mutable std::atomic<bool> written_{false};
};

// Clears clusters [0, count) with `workers` threads: worker i takes
// count / workers clusters from i * (count / workers), the last one the rest.
void clear_in_parallel(TableCluster* clusters, std::uint64_t count, int workers);

}  // namespace marvolt
