// Decoding details that the real 3- and 4-piece files do not reach: single
// values and the DTZ value maps with their scaling.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tablebases/format.h"
#include "tablebases/registry.h"

namespace marvolt {
namespace {

TEST(TablebaseFormat, SingleValueSubTableAnswersEveryIndex) {
  tb::SubTable st;
  st.flags = 0x80;
  st.shortest_code = 3;
  for (std::uint64_t idx : {0ull, 17ull, 1ull << 40}) EXPECT_EQ(tb::decode_value(st, idx), 3);
}

TEST(TablebaseFormat, DtzValueMapsAndScaling) {
  tb::DtzTableEntry entry;
  // Four 16-bit maps (win, loss, cursed win, blessed loss) of two entries each.
  const std::vector<std::uint16_t> maps = {2, 10, 11, 2, 20, 21, 2, 30, 31, 2, 40, 41};
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t v : maps) {
    bytes.push_back(std::uint8_t(v & 0xFF));
    bytes.push_back(std::uint8_t(v >> 8));
  }
  entry.value_map = bytes.data();
  tb::SubTable& st = entry.sub_table(0, 0);
  st.flags = 0x02 | 0x10 | 0x04 | 0x08;  // mapped, 16-bit, wins and losses in plies
  for (int i = 0; i < 4; ++i) {
    st.map_offset[i] = std::uint16_t(1 + 3 * i);
    entry.map_size[0][i] = 2;
  }
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 1, 2), 11 + 1);
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 0, -2), 20 + 1);
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 1, 1), 2 * 31 + 1);        // cursed wins always doubled
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 0, -1), 2 * 40 + 1);       // and blessed losses
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 2, 2), tb::CorruptValue);  // past the map

  // Distances stored in moves are doubled; unmapped values are used as they are.
  st.flags = 0;
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 5, 2), 11);
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 5, -2), 11);
  st.flags = 0x04;
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 5, 2), 6);
  EXPECT_EQ(tb::adjust_dtz_value(entry, 0, 5, -2), 11);
}

}  // namespace
}  // namespace marvolt
