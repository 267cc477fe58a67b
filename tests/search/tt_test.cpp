#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "search/search.h"
#include "search/tt.h"

namespace marvolt {
namespace {

// With 32768 clusters the cluster index is the key's top 15 bits and the
// check bits its lowest 16, so keys built this way share a cluster.
constexpr HashKey key_in(std::uint64_t cluster, std::uint16_t check) { return (cluster << 49) | check; }

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { table.set_size_mb(1); }
  TableEntry* probe(HashKey key, bool& found) { return table.lookup(key, found); }
  TranspositionTable table;
};

TEST_F(TableTest, OneMebibyteHoldsClustersOfThreeSlots) {
  EXPECT_EQ(table.cluster_count(), 32768u);
  EXPECT_EQ(table.cluster_for(key_in(5, 1)), table.cluster_for(key_in(5, 999)));
  EXPECT_NE(table.cluster_for(key_in(5, 1)), table.cluster_for(key_in(6, 1)));
  EXPECT_EQ(table.fill_permille(), 0);
}

TEST_F(TableTest, EmptyClusterGivesFirstSlotNotFound) {
  bool found = true;
  TableEntry* e = probe(key_in(7, 42), found);
  EXPECT_FALSE(found);
  EXPECT_EQ(e, &table.cluster_for(key_in(7, 42))->slot[0]);
  EXPECT_EQ(e->depth8, 0);
}

TEST_F(TableTest, StoreKeepsMovesAndDeeperResults) {
  HashKey key = key_in(9, 1234);
  bool found;
  TableEntry* e = probe(key, found);
  e->store(key, 50, false, BoundLower, 10, Move(777), 20, table.generation());
  e = probe(key, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(e->depth(), 10);
  EXPECT_EQ(e->value(), 50);
  EXPECT_EQ(e->eval(), 20);
  EXPECT_EQ(e->bound(), BoundLower);

  // No move: the old move stays; depth 6 is four plies shallower: dropped.
  e->store(key, 90, true, BoundUpper, 6, NoMove, 30, table.generation());
  EXPECT_EQ(e->move(), Move(777));
  EXPECT_EQ(e->depth(), 10);
  EXPECT_EQ(e->value(), 50);
  // Three plies shallower is written, the move is updated even when the rest is dropped.
  e->store(key, 60, false, BoundUpper, 7, Move(888), 30, table.generation());
  EXPECT_EQ(e->depth(), 7);
  EXPECT_EQ(e->value(), 60);
  e->store(key, 70, false, BoundUpper, 2, Move(999), 30, table.generation());
  EXPECT_EQ(e->move(), Move(999));
  EXPECT_EQ(e->value(), 60);
  // Exact always overwrites.
  e->store(key, -5, true, BoundExact, -6, NoMove, 1, table.generation());
  EXPECT_EQ(e->depth(), -6);
  EXPECT_EQ(e->depth8, 1);
  EXPECT_TRUE(e->is_pv());
  EXPECT_EQ(e->move(), Move(999));

  // Another position in the same slot clears the move.
  HashKey other = key_in(9, 4321);
  e->store(other, 1, false, BoundUpper, 3, NoMove, 0, table.generation());
  EXPECT_EQ(e->move(), NoMove);
  EXPECT_EQ(e->check16, 4321);
}

TEST_F(TableTest, ReplacesLowestDepthMinusAgeAndGenerationWraps) {
  bool found;
  const std::uint8_t start = table.generation();
  TableEntry* slots = table.cluster_for(key_in(3, 1))->slot;

  probe(key_in(3, 1), found)->store(key_in(3, 1), 0, false, BoundExact, 10, NoMove, 0, table.generation());
  for (int i = 0; i < 31; ++i) table.advance_generation();
  probe(key_in(3, 2), found)->store(key_in(3, 2), 0, false, BoundExact, 5, NoMove, 0, table.generation());
  probe(key_in(3, 3), found)->store(key_in(3, 3), 0, false, BoundExact, 6, NoMove, 0, table.generation());
  ASSERT_EQ(slots[1].check16, 2);
  ASSERT_EQ(slots[2].check16, 3);

  // Slot 0 is 31 searches old: its depth no longer protects it.
  EXPECT_EQ(probe(key_in(3, 4), found), &slots[0]);
  EXPECT_FALSE(found);

  // After 32 searches the generation is back where it started: slot 0 is as
  // new as ever and the shallowest of the others goes.
  table.advance_generation();
  EXPECT_EQ(table.generation(), start);
  EXPECT_EQ(probe(key_in(3, 4), found), &slots[1]);

  // Equal depth minus age keeps the earlier slot: 20 - 0 against 28 - 8.
  for (int i = 0; i < 3; ++i) slots[i].depth8 = 20, slots[i].age_bound = table.generation();
  slots[2].age_bound = std::uint8_t(table.generation() - 8);
  slots[2].depth8 = 28;
  EXPECT_EQ(probe(key_in(3, 4), found), &slots[0]);
  slots[1].depth8 = 19;
  EXPECT_EQ(probe(key_in(3, 4), found), &slots[1]);
}

TEST_F(TableTest, FillCountsOnlyThisSearch) {
  bool found;
  for (std::uint64_t c = 0; c < 1000; ++c)
    for (std::uint16_t k = 1; k <= 3; ++k)
      probe(key_in(c, k), found)->store(key_in(c, k), 0, false, BoundLower, 1, NoMove, 0, table.generation());
  EXPECT_EQ(table.fill_permille(), 1000);
  table.advance_generation();
  EXPECT_EQ(table.fill_permille(), 0);
  table.clear();
  EXPECT_EQ(table.fill_permille(), 0);
}

bool every_cluster_zero(const TranspositionTable& table) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(table.cluster_for(0));
  const std::size_t size = table.cluster_count() * sizeof(TableCluster);
  return std::count(bytes, bytes + size, 0) == std::ptrdiff_t(size);
}

// A new table is zero without a clearing pass; once written, clearing zeroes
// all of it, also when it is split over several workers (65 MiB: two), and
// the table then clears again after the next use.
TEST(TableClearTest, ClearingAfterUseZeroesEveryCluster) {
  TranspositionTable table;
  for (std::size_t mb : {1, 65}) {
    table.set_size_mb(mb);
    EXPECT_TRUE(every_cluster_zero(table)) << mb;
    for (int round = 0; round < 2; ++round) {
      const std::uint64_t count = table.cluster_count();
      for (std::uint64_t c : {std::uint64_t(0), count / 3, count / 2, count - 1}) {
        HashKey key = HashKey((((unsigned __int128)c << 64) + count - 1) / count) | 7;
        bool found;
        table.lookup(key, found)->store(key, 5, true, BoundExact, 3, Move(777), 9, table.generation());
        ASSERT_EQ(table.cluster_for(key), table.cluster_for(0) + c);
      }
      EXPECT_FALSE(every_cluster_zero(table));
      table.clear();
      EXPECT_TRUE(every_cluster_zero(table)) << mb << " MiB, round " << round;
    }
  }
}

TEST(TableClearTest, WorkersCoverEveryCluster) {
  for (auto [count, workers] : std::vector<std::pair<int, int>>{{10, 3}, {10, 1}, {2, 3}, {7, 7}}) {
    auto clusters = std::vector<TableCluster>(std::size_t(count));
    std::memset(static_cast<void*>(clusters.data()), 0xFF, clusters.size() * sizeof(TableCluster));
    clear_in_parallel(clusters.data(), std::uint64_t(count), workers);
    for (const TableCluster& c : clusters)
      for (const TableEntry& e : c.slot) EXPECT_EQ(e.depth8 | e.check16 | e.move16, 0) << count << "/" << workers;
  }
}

TEST(TableValueTest, MateScoresAreRelativeToTheNode) {
  // Mate in 20 plies from the root found at ply 10 is stored as mate in 10 from the node.
  EXPECT_EQ(to_table_value(MateValue - 20, 10), MateValue - 10);
  EXPECT_EQ(from_table_value(MateValue - 10, 10, 0), MateValue - 20);
  // Stored 31990 read at ply 4.
  EXPECT_EQ(from_table_value(31990, 4, 0), 31986);
  EXPECT_EQ(from_table_value(-31990, 4, 0), -31986);
  // Near the fifty-move limit the mate may not stand: a plain tablebase win.
  EXPECT_EQ(from_table_value(31990, 4, 95), 31753);
  EXPECT_EQ(from_table_value(-31990, 4, 95), -31753);
  // Tablebase wins are shifted but never capped; ordinary scores untouched.
  EXPECT_EQ(to_table_value(31600, 7), 31607);
  EXPECT_EQ(from_table_value(31607, 7, 99), 31600);
  EXPECT_EQ(to_table_value(-31600, 7), -31607);
  EXPECT_EQ(to_table_value(123, 30), 123);
  EXPECT_EQ(from_table_value(-123, 30, 99), -123);
  EXPECT_EQ(from_table_value(NoValue, 30, 0), NoValue);
}

TEST(TableValueTest, ExcludedMoveKeysNeverMeetTheNormalKey) {
  EXPECT_EQ(excluded_key(0, 0), 0x14057B7EF767814FULL);
  EXPECT_EQ(excluded_key(0x1234, 1), 0x1234 ^ (0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL));
  EXPECT_NE(excluded_key(99, 777), excluded_key(99, 778));
}

}  // namespace
}  // namespace marvolt
