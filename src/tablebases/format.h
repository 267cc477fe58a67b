// The compressed layout of a Syzygy table file: one SubTable per side to
// move and leading-pawn file, parsed once from the mapped bytes, and the
// decoding of one stored value from its index. Every range a header names is
// checked against the mapping before the table is used, so that a damaged or
// hostile file is rejected instead of being read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/types.h"

namespace marvolt::tb {

struct SubTable {
  std::uint8_t flags = 0;
  std::uint8_t longest_code = 0;
  std::uint8_t shortest_code = 0;  // also the value of a single-value sub-table
  std::uint32_t block_count = 0;
  std::uint64_t block_bytes = 0;
  std::uint64_t span = 0;
  const std::uint8_t* first_symbol = nullptr;  // 16-bit little-endian, one per code length
  const std::uint8_t* pair_tree = nullptr;     // 3-byte symbol pairs
  const std::uint8_t* block_runs = nullptr;    // 16-bit little-endian, values per block minus 1
  std::uint32_t length_entries = 0;
  const std::uint8_t* sparse_index = nullptr;  // 6-byte records
  std::uint64_t sparse_entries = 0;
  const std::uint8_t* block_data = nullptr;
  std::vector<std::uint64_t> code_base;
  std::vector<std::uint8_t> expansion_size;
  Piece pieces[7] = {};
  std::uint64_t group_factor[8] = {};
  int group_size[8] = {};
  std::uint16_t map_offset[4] = {};

  // Bounds recorded by the parse so that decoding never leaves the mapping.
  std::uint16_t symbol_count = 0;
  std::uint64_t index_count = 0;
};

struct WdlTableEntry;
struct DtzTableEntry;

// Fills every sub-table of the entry from the mapped bytes [data_start, data_end)
// (data_start is the byte after the magic). False when any header field does
// not fit the mapping or contradicts the combination; the table is then unusable.
bool parse_table(WdlTableEntry& entry, const std::uint8_t* data_start, const std::uint8_t* data_end);
bool parse_table(DtzTableEntry& entry, const std::uint8_t* data_start, const std::uint8_t* data_end);

// The distance to zeroing in plies, plus one, of a decoded DTZ value for the
// position's outcome (wdl -2..2), or CorruptValue when the value map has no
// such entry.
int adjust_dtz_value(const DtzTableEntry& entry, int file, int value, int wdl);

// Decoding results below zero mean that the compressed data contradicts its
// own header; the probe then fails instead of reading garbage.
constexpr int CorruptValue = -1;

// The stored value (0..4095) at an index of the sub-table.
int decode_value(const SubTable& st, std::uint64_t idx);

// Little-endian reads from the mapping.
inline std::uint16_t read_le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t read_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The two 12-bit halves of a symbol pair.
inline int pair_left(const SubTable& st, int sym) {
  const std::uint8_t* p = st.pair_tree + 3 * sym;
  return p[0] | ((p[1] & 0x0F) << 8);
}
inline int pair_right(const SubTable& st, int sym) {
  const std::uint8_t* p = st.pair_tree + 3 * sym;
  return (p[1] >> 4) | (p[2] << 4);
}

}  // namespace marvolt::tb
