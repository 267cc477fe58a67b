#include "search/tt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cores.h"
#include "platform/system.h"
#include "search/engine.h"

namespace marvolt {

void TableEntry::store(HashKey key, Value v, bool pv, Bound b, Depth d, Move m, Value ev, std::uint8_t generation) {
  std::uint16_t k = std::uint16_t(key);
  // A store without a move for the same position keeps the old move.
  if (m != NoMove || k != check16) move16 = std::uint16_t(m);
  // A shallower non-exact result for the same position does not replace a
  // result more than three plies deeper.
  if (b == BoundExact || k != check16 || d + TableDepthOffset > int(depth8) - 4) {
    check16 = k;
    depth8 = std::uint8_t(d + TableDepthOffset);
    value16 = std::int16_t(v);
    age_bound = std::uint8_t(generation | (pv << 2) | b);
    eval16 = std::int16_t(ev);
  }
}

TranspositionTable::~TranspositionTable() { free_large(clusters_); }

TableEntry* TranspositionTable::lookup(HashKey key, bool& found) const {
  // Every write into the table goes through a slot found here.
  if (!written_.load(std::memory_order_relaxed)) written_.store(true, std::memory_order_relaxed);
  TableEntry* slots = cluster_for(key)->slot;
  std::uint16_t k = std::uint16_t(key);
  for (int i = 0; i < TableCluster::SlotCount; ++i)
    if (slots[i].check16 == k || slots[i].depth8 == 0) {
      slots[i].age_bound = std::uint8_t(generation_ | (slots[i].age_bound & 7));
      found = slots[i].depth8 != 0;
      return &slots[i];
    }
  // Replace the slot with the lowest depth minus age; ties keep the earlier.
  auto worth = [this](const TableEntry& e) { return int(e.depth8) - ((263 + generation_ - e.age_bound) & 0xF8); };
  TableEntry* candidate = &slots[0];
  for (int i = 1; i < TableCluster::SlotCount; ++i)
    if (worth(*candidate) > worth(slots[i])) candidate = &slots[i];
  found = false;
  return candidate;
}

int TranspositionTable::fill_permille() const {
  int count = 0;
  for (int i = 0; i < 1000 && std::uint64_t(i) < cluster_count_; ++i)
    for (const TableEntry& e : clusters_[i].slot) count += e.depth8 != 0 && (e.age_bound & 0xF8) == generation_;
  return count / 3;
}

void TranspositionTable::set_size_mb(std::size_t mb) {
  free_large(clusters_);
  clusters_ = nullptr;
  cluster_count_ = 0;
  std::size_t bytes = mb << 20;
  clusters_ = static_cast<TableCluster*>(allocate_large(bytes));
  if (!clusters_) {
    throw FatalError("Failed to allocate " + std::to_string(mb) + "MB for transposition table.", false);
  }
  cluster_count_ = bytes / sizeof(TableCluster);
  // Memory fresh from the system is already zero.
  written_ = false;
}

// Zeroing a table of many GiB is bound by memory bandwidth, so every core
// helps, whatever the search's thread count; a small table is not worth
// more than one worker per 32 MiB.
void TranspositionTable::clear() {
  if (!written_) return;
  const std::uint64_t per_worker = (std::uint64_t(32) << 20) / sizeof(TableCluster);
  const auto cores = std::uint64_t(usable_cores());
  clear_in_parallel(clusters_, cluster_count_, int(std::clamp(cluster_count_ / per_worker, std::uint64_t(1), cores)));
  written_ = false;
}

void clear_in_parallel(TableCluster* clusters, std::uint64_t count, int workers) {
  if (workers <= 1) {
    // No thread for one worker: a build without system threads has none.
    std::memset(static_cast<void*>(clusters), 0, count * sizeof(TableCluster));
    return;
  }
  std::uint64_t stride = count / std::uint64_t(workers);
  std::vector<std::thread> pool;
  pool.reserve(std::size_t(workers));
  for (int i = 0; i < workers; ++i) {
    std::uint64_t begin = std::uint64_t(i) * stride;
    std::uint64_t end = i == workers - 1 ? count : begin + stride;
    auto zero = [=] { std::memset(static_cast<void*>(clusters + begin), 0, (end - begin) * sizeof(TableCluster)); };
    // A worker the system refuses (threads or memory exhausted) is done here.
    try {
      pool.emplace_back(zero);
    } catch (const std::system_error&) {
      zero();
    }
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace marvolt
