/*
 * Turns mapped tablebase bytes into SubTable records and decodes single values from them. parse
 * moves a bounds-checked Reader through the sections in stored order: piece lists, headers, the
 * DTZ value map, sparse indexes, run lengths, then compressed blocks. compute_groups has to run
 * before read_subtable_header, which derives its sparse record count from index_count.
 * decode_value later follows the stored pointers without a Reader, so it depends on a parse that
 * returned true. adjust_dtz_value then turns a decoded DTZ number into plies, using the map sizes
 * that parse recorded.
 */
#include "tablebases/format.h"

#include <algorithm>

#include "tablebases/indexing.h"
#include "tablebases/registry.h"

namespace marvolt::tb {

namespace {

// A cursor over the mapping that refuses to move past its end.
class Reader {
 public:
  Reader(const std::uint8_t* file_start, const std::uint8_t* pos, const std::uint8_t* end)
      : file_start_(file_start), pos_(pos), end_(end) {}

  bool ok() const { return ok_; }
  const std::uint8_t* position() const { return pos_; }
  const std::uint8_t* end() const { return end_; }

  // The current address, after checking that n more bytes exist; then skips them.
  const std::uint8_t* take(std::uint64_t n) {
    // A failed check latches ok_ at false and leaves pos_ in place, so later takes return null too
    // and callers can chain reads before testing ok() once. Comparing n with the bytes left,
    // instead of adding it to pos_ first, keeps a huge n from overflowing the pointer.
    if (!ok_ || n > std::uint64_t(end_ - pos_)) {
      ok_ = false;
      return nullptr;
    }
    const std::uint8_t* p = pos_;
    pos_ += n;
    return p;
  }
  // Yields 0 on failure, which is also a possible stored byte, so only ok() tells the two apart;
  // u16 and u32 behave alike.
  std::uint8_t u8() {
    const std::uint8_t* p = take(1);
    return p ? *p : 0;
  }
  std::uint16_t u16() {
    const std::uint8_t* p = take(2);
    return p ? read_le16(p) : 0;
  }
  std::uint32_t u32() {
    const std::uint8_t* p = take(4);
    return p ? read_le32(p) : 0;
  }
  // Offsets count from the first byte of the file, magic included. At offset 70 with a = 64, 58
  // bytes are skipped to reach 128.
  void align(std::uint64_t a) {
    std::uint64_t off = std::uint64_t(pos_ - file_start_);
    if (off % a) take(a - off % a);
  }
  void fail() { ok_ = false; }

 private:
  const std::uint8_t* file_start_;
  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

// Expansion sizes by depth-first walk of the pair tree. A pair referring to a
// symbol that is still being expanded is a cycle, which a valid file never
// holds and which would make decoding loop forever.
bool compute_expansion(SubTable& st, int sym, std::vector<std::uint8_t>& state) {
  // state holds 0 for unvisited, 1 for in progress and 2 for finished. Finished symbols return at
  // once, so shared subtrees are walked a single time.
  if (state[sym] == 2) return true;
  if (state[sym] == 1) return false;
  state[sym] = 1;
  int size = 0;
  // A right half of 0xFFF marks a leaf, whose left half is the value itself; its size stays 0.
  if (pair_right(st, sym) != 0xFFF) {
    const int left = pair_left(st, sym), right = pair_right(st, sym);
    if (left >= st.symbol_count || right >= st.symbol_count) return false;
    if (!compute_expansion(st, left, state) || !compute_expansion(st, right, state)) return false;
    // Sizes are stored as the number of values minus one, hence the + 1: two leaves give 0 + 0 + 1
    // = 1, meaning two values. The cap of 255 lets the result fit the byte it is stored in.
    size = st.expansion_size[left] + st.expansion_size[right] + 1;
    if (size > 255) return false;
  }
  st.expansion_size[sym] = std::uint8_t(size);
  state[sym] = 2;
  return true;
}

// Reads one header and prepares the decoding tables. st.index_count must already be set by
// compute_groups; entry serves only to select the WDL checks through its type.
template <typename Entry>
bool read_subtable_header(const Entry& entry, SubTable& st, Reader& in) {
  (void)entry;
  st.flags = in.u8();
  // A single-value sub-table has no compressed data. The zero counts make the later section reads
  // in parse take no bytes, and decode_value returns before it would divide by span.
  if (st.flags & 0x80) {
    st.shortest_code = in.u8();
    st.block_count = 0;
    st.length_entries = 0;
    st.sparse_entries = 0;
    st.span = 0;
    // A WDL value outside loss..win would be taken for an outcome.
    if (Entry::Kind == WdlKind && st.shortest_code > 4) in.fail();
    return in.ok();
  }
  const int block_exponent = in.u8();
  const int span_exponent = in.u8();
  const int padding = in.u8();
  st.block_count = in.u32();
  st.longest_code = in.u8();
  st.shortest_code = in.u8();
  if (!in.ok()) return false;
  // Code lengths beyond 32 bits would outrun the 64-bit read-ahead buffer.
  if (block_exponent > 30 || span_exponent > 31 || st.shortest_code < 1 || st.longest_code > 32 ||
      st.shortest_code > st.longest_code)
    return false;
  st.block_bytes = std::uint64_t(1) << block_exponent;
  st.span = std::uint64_t(1) << span_exponent;
  const int lengths = st.longest_code - st.shortest_code + 1;
  st.first_symbol = in.take(2 * std::uint64_t(lengths));
  st.symbol_count = in.u16();
  st.pair_tree = in.take(3 * std::uint64_t(st.symbol_count));
  // Pair records take 3 bytes, so an odd count is followed by one padding byte that keeps the next
  // header on an even offset.
  if (st.symbol_count & 1) in.take(1);
  // With at most 4095 symbols the highest number is 4094, so no real symbol collides with the leaf
  // mark 0xFFF.
  if (!in.ok() || st.symbol_count == 0 || st.symbol_count > 4095) return false;

  // Padding adds run-length entries that have no data block behind them. The sum is 32-bit, and a
  // result below block_count reveals wraparound.
  st.length_entries = st.block_count + std::uint32_t(padding);
  if (st.length_entries < st.block_count) return false;
  // Rounds up so that a partial last span gets its own record: 1000 indices with span 64 need 16
  // records.
  st.sparse_entries = (st.index_count + st.span - 1) / st.span;

  // Code bases, each aligned to the top of a 64-bit word for its length.
  const int m = lengths - 1;
  // Works from the longest code, whose base is 0, down to the shortest. With lengths 2 and 3 and
  // first symbols 2 and 0, the base for length 2 is (0 + 2 - 0) / 2 = 1: codes 01, 10 and 11 have
  // two bits, while 000 and 001 have three.
  st.code_base.assign(std::size_t(lengths), 0);
  for (int i = m - 1; i >= 0; --i)
    st.code_base[i] =
        (st.code_base[i + 1] + read_le16(st.first_symbol + 2 * i) - read_le16(st.first_symbol + 2 * (i + 1))) / 2;
  // The limits of 1 and 32 on code lengths keep this shift between 32 and 63; a shift by 64 would
  // be undefined.
  for (int i = 0; i <= m; ++i) st.code_base[i] <<= 64 - i - st.shortest_code;

  st.expansion_size.assign(st.symbol_count, 0);
  std::vector<std::uint8_t> state(st.symbol_count, 0);
  for (int s = 0; s < st.symbol_count; ++s)
    if (!compute_expansion(st, s, state)) return false;
  // Leaves of a WDL table must lie in 0..4, because the probe subtracts 2 to get an outcome in
  // -2..2.
  if (Entry::Kind == WdlKind)
    for (int s = 0; s < st.symbol_count; ++s)
      if (pair_right(st, s) == 0xFFF && pair_left(st, s) > 4) return false;
  return true;
}

// The piece sequence of a sub-table must be the combination's own pieces,
// with the leading pawns (and, when both colours have pawns, the other
// colour's pawns) first, so that indexing finds every piece it looks for.
bool pieces_match(const TableHeader& entry, const SubTable& st, Color& lead) {
  // Counting per piece code accepts any order of the pieces but demands the exact material.
  int counts[PieceCodeCount] = {};
  for (int i = 0; i < entry.total_pieces; ++i) {
    const Piece pc = st.pieces[i];
    if (type_of(pc) < Pawn || type_of(pc) > King) return false;
    ++counts[pc];
  }
  for (int pc = 0; pc < PieceCodeCount; ++pc)
    if (counts[pc] != entry.material[pc]) return false;
  if (!entry.pawns_present) return true;
  // One leading colour must hold for all sub-tables, since index_position takes it from the first
  // sub-table alone, before it knows the pawn file.
  if (type_of(st.pieces[0]) != Pawn || color_of(st.pieces[0]) != lead) return false;
  if (st.group_size[0] != entry.material[st.pieces[0]]) return false;
  if (entry.pawns_per_side[1] != 0) {
    const Piece other = st.pieces[st.group_size[0]];
    if (other != make_piece(opposite(lead), Pawn) || st.group_size[1] != entry.material[other]) return false;
  }
  return true;
}

template <typename Entry>
bool parse(Entry& entry, const std::uint8_t* data_start, const std::uint8_t* data_end) {
  constexpr bool IsDtz = Entry::Kind == DtzKind;
  const std::uint8_t* file_start = data_start - 4;
  Reader in(file_start, data_start, data_end);
  // Pawns allow only left-right mirroring, so there is one sub-table set for each of the files a
  // to d. Without pawns a single set is enough.
  const int files = entry.pawns_present ? 4 : 1;
  // DTZ tables hold one side to move. WDL tables hold both, unless the material is symmetric and
  // swapping colours turns one side into the other.
  const int sides = !IsDtz && entry.white_key != entry.black_key ? 2 : 1;
  const bool pp = entry.pawns_present && entry.pawns_per_side[1] != 0;

  in.take(1);  // flags of the whole file, not needed
  Color lead = White;
  for (int f = 0; f < files; ++f) {
    for (int s = 0; s < sides; ++s) entry.sub_table(s, f) = SubTable();
    const std::uint8_t order1 = in.u8();
    // 0xFF puts 15 in both nibbles, which is what compute_groups requires when there is no second
    // pawn group.
    const std::uint8_t order2 = pp ? in.u8() : 0xFF;
    const std::uint8_t* bytes = in.take(std::uint64_t(entry.total_pieces));
    if (!bytes) return false;
    for (int s = 0; s < sides; ++s) {
      SubTable& st = entry.sub_table(s, f);
      // Each byte serves both sides, the low nibble for the first and the high nibble for the
      // second. The order bytes are split the same way.
      for (int i = 0; i < entry.total_pieces; ++i) st.pieces[i] = s ? bytes[i] >> 4 : bytes[i] & 0x0F;
      const int o0 = s ? order1 >> 4 : order1 & 0x0F;
      const int o1 = s ? order2 >> 4 : order2 & 0x0F;
      if (f == 0 && s == 0) lead = color_of(st.pieces[0]);
      if (!compute_groups(entry, st, o0, o1, f) || !pieces_match(entry, st, lead)) return false;
    }
  }

  in.align(2);
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s)
      if (!read_subtable_header(entry, entry.sub_table(s, f), in)) return false;

  // Symmetric material with pawns is always indexed with the first side to
  // move; a table claiming to store the other side would answer no distance
  // probe directly and nest one-ply look-aheads with no bound on their depth.
  if (IsDtz && entry.pawns_present && entry.white_key == entry.black_key)
    for (int f = 0; f < files; ++f)
      if (entry.sub_table(0, f).flags & 0x01) return false;

  if constexpr (IsDtz) {
    const std::uint8_t* map_start = in.position();
    entry.value_map = map_start;
    for (int f = 0; f < files; ++f) {
      SubTable& st = entry.sub_table(0, f);
      if (!(st.flags & 0x02)) continue;
      const bool wide = st.flags & 0x10;
      if (wide) in.align(2);
      for (int i = 0; i < 4; ++i) {
        const int count = wide ? in.u16() : in.u8();
        // Offsets count entries, not bytes, from map_start, and point just past the count. In a
        // narrow map a first count of 5 sits at byte 0, so its offset is 1 and the next list's is
        // 7. The limit of 0xFFFF matches the 16-bit field.
        const std::uint64_t offset = std::uint64_t(in.position() - map_start) / (wide ? 2 : 1);
        if (!in.ok() || offset > 0xFFFF) return false;
        st.map_offset[i] = std::uint16_t(offset);
        entry.map_size[f][i] = std::uint16_t(count);
        in.take(std::uint64_t(count) * (wide ? 2 : 1));
      }
    }
    in.align(2);
  }

  // Each kind of section is stored for all sub-tables before the next kind begins, so these three
  // loops cannot be merged.
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s) {
      SubTable& st = entry.sub_table(s, f);
      st.sparse_index = in.take(6 * st.sparse_entries);
    }
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s) {
      SubTable& st = entry.sub_table(s, f);
      st.block_runs = in.take(2 * std::uint64_t(st.length_entries));
    }
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s) {
      SubTable& st = entry.sub_table(s, f);
      in.align(64);
      st.block_data = in.take(std::uint64_t(st.block_count) * st.block_bytes);
    }
  return in.ok();
}

// Big-endian reads within one block that see zeros past its end: only a
// damaged stream reaches there, and it can then at worst decode wrong symbols.
inline std::uint64_t read_be(const std::uint8_t* block, std::uint64_t limit, std::uint64_t offset, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i, ++offset) v = (v << 8) | (offset < limit ? block[offset] : 0);
  return v;
}

}  // namespace

bool parse_table(WdlTableEntry& entry, const std::uint8_t* data_start, const std::uint8_t* data_end) {
  return parse(entry, data_start, data_end);
}

bool parse_table(DtzTableEntry& entry, const std::uint8_t* data_start, const std::uint8_t* data_end) {
  return parse(entry, data_start, data_end);
}

// Finds the block holding idx through the sparse index, decodes symbols until one covers the
// wanted position, then descends that symbol's pair tree to a leaf.
int decode_value(const SubTable& st, std::uint64_t idx) {
  if (st.flags & 0x80) return st.shortest_code;
  if (idx >= st.index_count) return CorruptValue;

  const std::uint64_t k = idx / st.span;
  const std::uint8_t* entry = st.sparse_index + 6 * k;
  std::uint64_t block = read_le32(entry);
  // A sparse record describes the middle of its span, so the distance from there is added to the
  // recorded offset. With span 64, index 100 uses record 1; if that stores offset 10, lit = 36 -
  // 32 + 10 = 14.
  std::int64_t lit = std::int64_t(idx % st.span) - std::int64_t(st.span / 2) + read_le16(entry + 4);

  auto run = [&](std::uint64_t b) { return std::int64_t(read_le16(st.block_runs + 2 * b)); };
  if (block >= st.length_entries) return CorruptValue;
  // Steps back while the position lies before this block. With lit = -3 and a previous run of 99,
  // meaning 100 values, lit becomes 97 there.
  while (lit < 0) {
    if (block == 0) return CorruptValue;
    --block;
    lit += run(block) + 1;
  }
  while (lit > run(block)) {
    lit -= run(block) + 1;
    if (++block >= st.length_entries) return CorruptValue;
  }
  // The walk may end on a padding entry, which has a run length but no data.
  if (block >= st.block_count) return CorruptValue;

  const std::uint8_t* p = st.block_data + block * st.block_bytes;
  const std::uint64_t limit = st.block_bytes;
  std::uint64_t buf = read_be(p, limit, 0, 8);
  int bits = 64;
  std::uint64_t offset = 8;
  int sym;
  for (;;) {
    int len = 0;
    while (st.code_base[len] > buf) ++len;
    // The last code base is 0, so the search above stops within the table. With the bases from the
    // example in read_subtable_header, a buffer starting with 10 gives 2 - 1 + 2 = symbol 3.
    const int code_bits = len + st.shortest_code;
    sym = std::uint16_t(((buf - st.code_base[len]) >> (64 - code_bits)) + read_le16(st.first_symbol + 2 * len));
    if (sym >= st.symbol_count) return CorruptValue;
    if (lit <= st.expansion_size[sym]) break;
    lit -= st.expansion_size[sym] + 1;
    buf <<= code_bits;
    bits -= code_bits;
    // Refilling at 32 bits or fewer keeps more than 32 valid bits on hand, enough for the longest
    // code. With 30 bits left, bits becomes 62 and the new word is shifted by 2, directly below
    // the old bits.
    if (bits <= 32) {
      bits += 32;
      buf |= read_be(p, limit, offset, 4) << (64 - bits);
      offset += 4;
    }
  }
  // Goes left when the left half covers lit, otherwise skips its values and goes right. If the
  // left size is 2 (three values), lit = 4 becomes 1 in the right half.
  while (st.expansion_size[sym] != 0) {
    const int left = pair_left(st, sym);
    if (lit <= st.expansion_size[left]) {
      sym = left;
    } else {
      lit -= st.expansion_size[left] + 1;
      sym = pair_right(st, sym);
    }
  }
  return pair_left(st, sym);
}

int adjust_dtz_value(const DtzTableEntry& entry, int file, int value, int wdl) {
  const SubTable& st = entry.sub_table(0, file);
  const int flags = st.flags;
  if (flags & 0x02) {
    // The four value lists are stored in the order win, loss, cursed win, blessed loss.
    const int map = wdl == 2 ? 0 : wdl == -2 ? 1 : wdl == 1 ? 2 : wdl == -1 ? 3 : 0;
    if (value < 0 || value >= entry.map_size[file][map]) return CorruptValue;
    const std::uint64_t at = std::uint64_t(st.map_offset[map]) + std::uint64_t(value);
    value = (flags & 0x10) ? read_le16(entry.value_map + 2 * at) : entry.value_map[at];
  }
  // Wins and losses count single plies only if their flag is set; otherwise, and for cursed or
  // blessed results, the unit is two plies. An unflagged win with value 7 gives 14 + 1 = 15.
  if ((wdl == 2 && !(flags & 0x04)) || (wdl == -2 && !(flags & 0x08)) || wdl == 1 || wdl == -1) value *= 2;
  return value + 1;
}

}  // namespace marvolt::tb
