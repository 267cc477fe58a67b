/*
 * Maps a position to a number within its sub-table. init_index_tables must have filled the shared
 * lookup arrays before any table is parsed or indexed, since both compute_groups and
 * index_position read them. While a table is parsed, compute_groups splits its piece list into
 * groups and gives each a multiplier. For a probe, index_position brings the position into the
 * table's colours and orientation, numbers the placement of each group and sums these numbers
 * times the same multipliers.
 */
#include "tablebases/indexing.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "board/bitboard.h"
#include "board/position.h"
#include "tablebases/registry.h"

namespace marvolt::tb {

// Choose[k][n] is the number of ways to pick k of n squares, and 0 where k exceeds n.
std::int32_t Choose[6][64];
std::int32_t BelowDiagonalIndex[64];
std::int32_t TriangleIndex[64];
std::int32_t KingPairIndex[10][64];
// Numbers the 48 pawn squares from 47 down to 0, so that the leading pawn is the one with the
// highest number.
std::int32_t PawnOrdinal[64];
// First index for c leading pawns with the foremost on a given square; LeadPawnSpan holds the
// total for its file.
std::int32_t LeadPawnBase[6][64];
std::int32_t LeadPawnSpan[6][4];

namespace {

constexpr bool on_diagonal(Square s) { return rank_of(s) == file_of(s); }
constexpr bool above_diagonal(Square s) { return rank_of(s) > file_of(s); }
// Swaps rank and file, the reflection in the a1-h8 diagonal: square 10 (rank 1, file 2) becomes 17
// (rank 2, file 1).
constexpr Square transpose(Square s) { return ((s * 8) | (s / 8)) & 63; }

void fill_index_tables() {
  for (auto& row : Choose) std::fill(std::begin(row), std::end(row), 0);
  Choose[0][0] = 1;
  // Pascal's rule, each column built from the one before: Choose[2][5] = Choose[2][4] +
  // Choose[1][4] = 6 + 4 = 10.
  for (int n = 1; n < 64; ++n)
    for (int k = 0; k < 6; ++k) Choose[k][n] = Choose[k][n - 1] + (k > 0 ? Choose[k - 1][n - 1] : 0);

  int below = 0;
  for (Square s = 0; s < 64; ++s) BelowDiagonalIndex[s] = rank_of(s) < file_of(s) ? below++ : 0;

  std::fill(std::begin(TriangleIndex), std::end(TriangleIndex), 0);
  // The six squares off the diagonal come first. The formula for three unique pieces needs this,
  // as it multiplies their numbers 0..5 by 63.
  const Square triangle[10] = {SqB1, SqC1, SqD1, SqC2, SqD2, SqD3, SqA1, SqB2, SqC3, SqD4};
  for (int t = 0; t < 10; ++t) TriangleIndex[triangle[t]] = t;

  // Both kings on the diagonal come last so that the reflection in the
  // diagonal can still be chosen by the second piece.
  for (auto& row : KingPairIndex) std::fill(std::begin(row), std::end(row), 0);
  int code = 0;
  std::pair<int, Square> later[64];
  int later_count = 0;
  for (int t = 0; t < 10; ++t) {
    Square s1 = triangle[t];
    for (Square s2 = 0; s2 < 64; ++s2) {
      // Kings may not share a square or touch. With the first on the diagonal, a second king above
      // it mirrors one below, so it gets no code.
      if (s2 == s1 || distance(s1, s2) == 1) continue;
      if (on_diagonal(s1) && above_diagonal(s2)) continue;
      if (on_diagonal(s1) && on_diagonal(s2)) later[later_count++] = {t, s2};
      else KingPairIndex[t][s2] = code++;
    }
  }
  for (int i = 0; i < later_count; ++i) KingPairIndex[later[i].first][later[i].second] = code++;

  std::fill(std::begin(PawnOrdinal), std::end(PawnOrdinal), 0);
  // Runs up each file from the edge inwards, a2 = 47, h2 = 46, a3 = 45, down to d7 = 1 and e7 = 0.
  // Mirrored squares are neighbours in this order, so mirroring the board leaves the same pawn
  // leading.
  int t = 47;
  for (int f = 0; f < 4; ++f)
    for (int r = 1; r <= 6; ++r, t -= 2) {
      PawnOrdinal[make_square(f, r)] = t;
      PawnOrdinal[make_square(7 - f, r)] = t - 1;
    }

  for (int c = 0; c < 6; ++c) {
    std::fill(std::begin(LeadPawnBase[c]), std::end(LeadPawnBase[c]), 0);
    std::fill(std::begin(LeadPawnSpan[c]), std::end(LeadPawnSpan[c]), 0);
  }
  for (int c = 1; c <= 5; ++c)
    for (int f = 0; f < 4; ++f) {
      int sum = 0;
      for (int r = 1; r <= 6; ++r) {
        Square s = make_square(f, r);
        // The other c - 1 pawns stand on squares with lower ordinals, and the ordinal is exactly
        // how many of those there are. For two pawns on file a, a2 starts at 0 and a3 at 47, and
        // the whole file spans 252.
        LeadPawnBase[c][s] = sum;
        sum += Choose[c - 1][PawnOrdinal[s]];
      }
      LeadPawnSpan[c][f] = sum;
    }
}

}  // namespace

// Read-only once filled: every registry of the process shares them.
void init_index_tables() {
  // call_once makes concurrent callers wait until the tables are complete.
  static std::once_flag filled;
  std::call_once(filled, fill_index_tables);
}

bool compute_groups(const TableHeader& entry, SubTable& st, int o0, int o1, int f) {
  const int n = entry.total_pieces;
  // Number of leading pieces placed jointly whatever their codes: three with unique pieces,
  // otherwise the two kings. With pawns, only equal neighbours form a group.
  int first = entry.pawns_present ? 0 : entry.lone_piece_present ? 3 : 2;
  std::fill(std::begin(st.group_size), std::end(st.group_size), 0);
  std::fill(std::begin(st.group_factor), std::end(st.group_factor), 0);
  st.group_size[0] = 1;
  int g = 0;
  for (int i = 1; i < n; ++i) {
    --first;
    if (first > 0 || st.pieces[i] == st.pieces[i - 1]) ++st.group_size[g];
    else st.group_size[++g] = 1;
  }
  const int groups = g + 1;
  const bool pp = entry.pawns_present && entry.pawns_per_side[1] != 0;

  // The order nibbles must name distinct existing groups, the remaining-pawns
  // group only when both colours have pawns.
  if (o0 >= groups || (pp ? (o1 >= groups || o1 == o0 || groups < 2) : o1 != 15)) return false;
  // Choose and the leading pawn tables have rows up to 5, so a larger group would index past them.
  if (entry.pawns_present && (st.group_size[0] > 5 || (pp && st.group_size[1] > 5))) return false;
  for (int k = 1; k < groups; ++k)
    if (st.group_size[k] > 5) return false;

  int next = pp ? 2 : 1;
  int free = 64 - st.group_size[0] - (pp ? st.group_size[1] : 0);
  std::uint64_t m = 1;
  // k runs over the positions in the encoding order: o0 is the slot of the first group, o1 that of
  // the remaining pawns, and the other groups fill the free slots in turn. With groups of 3 and 1
  // and o0 = 0, the factors are 1 and 31332, and index_count is 31332 * 61 = 1911252.
  for (int k = 0; next < groups || k == o0 || k == o1; ++k) {
    if (k == o0) {
      st.group_factor[0] = m;
      m *= entry.pawns_present        ? std::uint64_t(LeadPawnSpan[st.group_size[0]][f])
           : entry.lone_piece_present ? 31332
                                      : 462;
    } else if (k == o1) {
      st.group_factor[1] = m;
      // The other colour's pawns have the 48 pawn squares minus those of the leading pawns.
      m *= std::uint64_t(Choose[st.group_size[1]][48 - st.group_size[0]]);
    } else {
      st.group_factor[next] = m;
      m *= std::uint64_t(Choose[st.group_size[next]][free]);
      free -= st.group_size[next];
      ++next;
    }
  }
  st.group_factor[groups] = m;
  st.index_count = m;
  return true;
}

namespace {

template <typename Entry>
TableIndex index_position(const Position& pos, const Entry& entry) {
  constexpr bool IsDtz = Entry::Kind == DtzKind;
  TableIndex result;

  // A symmetric table is read as if White were to move, so with Black to move the colours are
  // swapped. They are swapped too when the material is the reverse of the entry's white_key.
  const bool symmetric_black = entry.white_key == entry.black_key && pos.side_to_move() == Black;
  const bool black_stronger = pos.material_key() != entry.white_key;
  const bool flip = symmetric_black || black_stronger;
  const int c = flip ? 8 : 0;
  const int q = flip ? 56 : 0;
  // Side to move as the table sees it, after a possible colour swap.
  const int stm = int(flip) ^ int(pos.side_to_move() == Black);

  Square squares[7] = {};
  Piece pieces[7] = {};
  int size = 0, lc = 0;
  Bitboard leading = 0;
  if (entry.pawns_present) {
    const Color lead = Color(color_of(entry.sub_table(0, 0).pieces[0] ^ c));
    leading = pos.pieces(lead, Pawn);
    for (Bitboard b = leading; b;) {
      squares[size] = pop_lsb(b) ^ q;
      pieces[size++] = make_piece(lead, Pawn) ^ c;
    }
    lc = size;
    int best = 0;
    for (int i = 1; i < lc; ++i)
      if (PawnOrdinal[squares[i]] > PawnOrdinal[squares[best]]) best = i;
    std::swap(squares[0], squares[best]);
    // Files e to h fold onto d to a, as the sub-tables exist only for the left half.
    result.file = std::min(file_of(squares[0]), 7 - file_of(squares[0]));
  }

  if constexpr (IsDtz) {
    // A DTZ table stores one side to move, so a mismatch is reported before any indexing work.
    // Symmetric material without pawns needs no such test, since stm is then 0.
    const bool stored = entry.sub_table(0, result.file).flags & 1;
    if (int(stored) != stm && (entry.white_key != entry.black_key || entry.pawns_present)) {
      result.opponent_side = true;
      return result;
    }
  }

  for (Bitboard b = pos.pieces() ^ leading; b && size < 7;) {
    Square s = pop_lsb(b);
    squares[size] = s ^ q;
    pieces[size++] = pos.piece_on(s) ^ c;
  }
  if (size != entry.total_pieces) return result;

  const SubTable& st = entry.sub_table(IsDtz ? 0 : stm, result.file);

  // Order the pieces as the table lists them.
  for (int i = lc; i < size - 1; ++i) {
    // The search starts behind slot i, so a piece already in place is only recognised when no
    // equal piece follows. Swapping equal pieces does no harm, because each group is sorted or
    // placed later.
    int j = i + 1;
    while (j < size && pieces[j] != st.pieces[i]) ++j;
    if (j == size) {
      if (pieces[i] == st.pieces[i]) continue;
      return result;
    }
    std::swap(squares[i], squares[j]);
    std::swap(pieces[i], pieces[j]);
  }

  if (file_of(squares[0]) > 3)
    for (int i = 0; i < size; ++i) squares[i] ^= 7;

  std::uint64_t idx;
  if (entry.pawns_present) {
    idx = std::uint64_t(LeadPawnBase[lc][squares[0]]);
    std::stable_sort(squares + 1, squares + lc, [](Square a, Square b) { return PawnOrdinal[a] < PawnOrdinal[b]; });
    // Ordinals in rising order give each set of pawns its own number: 5 and 12 yield Choose[1][5]
    // + Choose[2][12] = 5 + 66 = 71.
    for (int i = 1; i < lc; ++i) idx += std::uint64_t(Choose[i][PawnOrdinal[squares[i]]]);
  } else {
    if (rank_of(squares[0]) > 3)
      for (int i = 0; i < size; ++i) squares[i] ^= 56;
    // The first piece of the group that is off the diagonal decides the reflection. Those before
    // it lie on the diagonal, where transposing changes nothing, so the swap can start at i.
    for (int i = 0; i < st.group_size[0]; ++i) {
      if (on_diagonal(squares[i])) continue;
      if (above_diagonal(squares[i]))
        for (int j = i; j < size; ++j) squares[j] = transpose(squares[j]);
      break;
    }
    if (entry.lone_piece_present) {
      const Square s0 = squares[0], s1 = squares[1], s2 = squares[2];
      // a1 and a2 close the gaps left by squares already occupied. The cases below occupy
      // consecutive ranges: 378 * 62 = 23436 codes with the first piece off the diagonal, then 4 *
      // 28 * 62 up to 30380, 4 * 7 * 28 up to 31164 and 4 * 7 * 6 up to 31332.
      const int a1 = s1 > s0;
      const int a2 = (s2 > s0) + (s2 > s1);
      if (!on_diagonal(s0)) idx = std::uint64_t((TriangleIndex[s0] * 63 + s1 - a1) * 62 + s2 - a2);
      else if (!on_diagonal(s1)) idx = std::uint64_t((378 + rank_of(s0) * 28 + BelowDiagonalIndex[s1]) * 62 + s2 - a2);
      else if (!on_diagonal(s2))
        idx = std::uint64_t(30380 + rank_of(s0) * 196 + (rank_of(s1) - a1) * 28 + BelowDiagonalIndex[s2]);
      else idx = std::uint64_t(31164 + rank_of(s0) * 42 + (rank_of(s1) - a1) * 6 + rank_of(s2) - a2);
    } else {
      idx = std::uint64_t(KingPairIndex[TriangleIndex[squares[0]]][squares[1]]);
    }
  }

  idx *= st.group_factor[0];
  bool rp = entry.pawns_present && entry.pawns_per_side[1] != 0;
  int start = st.group_size[0];
  for (int g = 1; g < 8 && st.group_size[g]; ++g) {
    const int len = st.group_size[g];
    if (start + len > size) return result;
    std::stable_sort(squares + start, squares + start + len);
    std::uint64_t n = 0;
    for (int i = 0; i < len; ++i) {
      int below = 0;
      // Squares taken by earlier groups are left out of the numbering. A piece on square 20 with
      // earlier ones on 5, 9 and 40 counts as 18. Remaining pawns lose 8 more, as they never stand
      // on the first rank.
      for (int j = 0; j < start; ++j) below += squares[j] < squares[start + i];
      int k = squares[start + i] - below - (rp ? 8 : 0);
      if (k < 0) return result;
      n += std::uint64_t(Choose[i + 1][k]);
    }
    idx += n * st.group_factor[g];
    rp = false;
    start += len;
  }

  // Set only here, so any earlier return leaves a null sub_table that the probe treats as a
  // failure.
  result.sub_table = &st;
  result.index = idx;
  return result;
}

}  // namespace

TableIndex table_index(const Position& pos, const WdlTableEntry& entry) { return index_position(pos, entry); }
TableIndex table_index(const Position& pos, const DtzTableEntry& entry) { return index_position(pos, entry); }

}  // namespace marvolt::tb
