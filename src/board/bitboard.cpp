/*
 * Builds the lookup tables behind the inline attack, line and distance queries, which must not be
 * used before init_bitboards has run. Its steps depend on each other: distances come first because
 * the ray walk and the step tests use them to detect board wrap, then the magic tables, then the
 * rows for each square and the lines, which read the slider tables. A slider lookup masks the
 * occupancy, multiplies, shifts and reads one slot of a shared array in which each square owns a
 * slice.
 */
#include "board/bitboard.h"

#include <algorithm>
#include <cstdlib>

namespace marvolt {

std::uint8_t SquareDistance[64][64];
Bitboard PawnAttacks[2][64];
Bitboard PseudoAttacks[PieceTypeCount][64];
// Pairs that share no rank, file or diagonal keep the zero of static initialisation, so between()
// is empty and aligned() false for them.
Bitboard LineBB[64][64];
Magic RookMagics[64];
Magic BishopMagics[64];

namespace {

Bitboard RookTable[RookTableSize];
Bitboard BishopTable[BishopTableSize];

// Plain ray walk used only to fill the magic tables.
Bitboard reference_attacks(const int (&directions)[4], Square s, Bitboard occupied) {
  Bitboard result = 0;
  for (int d : directions) {
    Square t = s;
    // A step past the board's side still gives a valid number: h1 (7) plus East (1) is a2 (8), but
    // their distance is 7, so the ray ends. is_square goes first to keep the table index in range.
    while (is_square(t + d) && distance(t, t + d) <= 2) {
      t += d;
      result |= square_bb(t);
      if (occupied & square_bb(t)) break;
    }
  }
  return result;
}

// The multipliers of the seeded magic search (per rank, seeds 728, 10316,
// 55013, 32803, 12281, 15100, 16645, 255; each candidate the AND of three
// Xorshift64Star draws with at least six bits in the top byte of
// candidate * mask), fixed here so that start-up need not repeat it. The
// board tests repeat the search and compare.
constexpr std::uint64_t RookMultipliers[64] = {
    0x0A80004000801220ULL, 0x8040004010002008ULL, 0x2080200010008008ULL, 0x1100100008210004ULL, 0xC200209084020008ULL,
    0x2100010004000208ULL, 0x0400081000822421ULL, 0x0200010422048844ULL, 0x0800800080400024ULL, 0x0001402000401000ULL,
    0x3000801000802001ULL, 0x4400800800100083ULL, 0x0904802402480080ULL, 0x4040800400020080ULL, 0x0018808042000100ULL,
    0x4040800080004100ULL, 0x0040048001458024ULL, 0x00A0004000205000ULL, 0x3100808010002000ULL, 0x4825010010000820ULL,
    0x5004808008000401ULL, 0x2024818004000A00ULL, 0x0005808002000100ULL, 0x2100060004806104ULL, 0x0080400880008421ULL,
    0x4062220600410280ULL, 0x010A004A00108022ULL, 0x0000100080080080ULL, 0x0021000500080010ULL, 0x0044000202001008ULL,
    0x0000100400080102ULL, 0xC020128200040545ULL, 0x0080002000400040ULL, 0x0000804000802004ULL, 0x0000120022004080ULL,
    0x010A386103001001ULL, 0x9010080080800400ULL, 0x8440020080800400ULL, 0x0004228824001001ULL, 0x000000490A000084ULL,
    0x0080002000504000ULL, 0x200020005000C000ULL, 0x0012088020420010ULL, 0x0010010080080800ULL, 0x0085001008010004ULL,
    0x0002000204008080ULL, 0x0040413002040008ULL, 0x0000304081020004ULL, 0x0080204000800080ULL, 0x3008804000290100ULL,
    0x1010100080200080ULL, 0x2008100208028080ULL, 0x5000850800910100ULL, 0x8402019004680200ULL, 0x0120911028020400ULL,
    0x0000008044010200ULL, 0x0020850200244012ULL, 0x0020850200244012ULL, 0x0000102001040841ULL, 0x140900040A100021ULL,
    0x000200282410A102ULL, 0x000200282410A102ULL, 0x000200282410A102ULL, 0x4048240043802106ULL,
};
constexpr std::uint64_t BishopMultipliers[64] = {
    0x40106000A1160020ULL, 0x0020010250810120ULL, 0x2010010220280081ULL, 0x002806004050C040ULL, 0x0002021018000000ULL,
    0x2001112010000400ULL, 0x0881010120218080ULL, 0x1030820110010500ULL, 0x0000120222042400ULL, 0x2000020404040044ULL,
    0x8000480094208000ULL, 0x0003422A02000001ULL, 0x000A220210100040ULL, 0x8004820202226000ULL, 0x0018234854100800ULL,
    0x0100004042101040ULL, 0x0004001004082820ULL, 0x0010000810010048ULL, 0x1014004208081300ULL, 0x2080818802044202ULL,
    0x0040880C00A00100ULL, 0x0080400200522010ULL, 0x0001000188180B04ULL, 0x0080249202020204ULL, 0x1004400004100410ULL,
    0x00013100A0022206ULL, 0x2148500001040080ULL, 0x4241080011004300ULL, 0x4020848004002000ULL, 0x10101380D1004100ULL,
    0x0008004422020284ULL, 0x01010A1041008080ULL, 0x0808080400082121ULL, 0x0808080400082121ULL, 0x0091128200100C00ULL,
    0x0202200802010104ULL, 0x8C0A020200440085ULL, 0x01A0008080B10040ULL, 0x0889520080122800ULL, 0x100902022202010AULL,
    0x04081A0816002000ULL, 0x0000681208005000ULL, 0x8170840041008802ULL, 0x0A00004200810805ULL, 0x0830404408210100ULL,
    0x2602208106006102ULL, 0x1048300680802628ULL, 0x2602208106006102ULL, 0x0602010120110040ULL, 0x0941010801043000ULL,
    0x000040440A210428ULL, 0x0008240020880021ULL, 0x0400002012048200ULL, 0x00AC102001210220ULL, 0x0220021002009900ULL,
    0x84440C080A013080ULL, 0x0001008044200440ULL, 0x0004C04410841000ULL, 0x2000500104011130ULL, 0x1A0C010011C20229ULL,
    0x0044800112202200ULL, 0x0434804908100424ULL, 0x0300404822C08200ULL, 0x48081010008A2A80ULL,
};

void fill_magics(const int (&directions)[4], const std::uint64_t (&multipliers)[64], Bitboard* table, Magic* magics) {
  for (Square s = 0; s < 64; ++s) {
    Magic& m = magics[s];
    // A piece on the last square of a ray cannot shorten it, so edges leave the mask, except an
    // edge the slider itself stands on. For a rook on a1 that leaves a2-a7 and b1-g1, 12 bits.
    Bitboard edges = ((Rank1BB | Rank8BB) & ~rank_bb_of(s)) | ((FileABB | FileHBB) & ~file_bb_of(s));
    m.mask = reference_attacks(directions, s, 0) & ~edges;
    m.shift = 64 - popcount(m.mask);
    m.magic = multipliers[s];
    // Slices lie end to end, so squares must be filled in ascending order: a1's 4096 rook entries
    // put b1's slice at offset 4096.
    m.attacks = s == 0 ? table : magics[s - 1].attacks + (std::size_t(1) << popcount(magics[s - 1].mask));
    // Every subset of the mask, by the carry-rippler.
    Bitboard b = 0;
    do {
      // Subsets may share a slot only if their attack sets are equal; the last write wins, so a
      // changed multiplier must keep that property.
      m.attacks[m.index(b)] = reference_attacks(directions, s, b);
      // With mask 1010 in binary, b runs 0000, 0010, 1000, 1010 and back to 0000. The loop tests
      // at the end because the empty subset is both start and stop.
      b = (b - m.mask) & m.mask;
    } while (b);
  }
}

}  // namespace

void init_bitboards() {
  for (Square a = 0; a < 64; ++a)
    for (Square b = 0; b < 64; ++b)
      SquareDistance[a][b] =
          std::uint8_t(std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b))));

  static constexpr int RookDirections[4] = {North, South, East, West};
  static constexpr int BishopDirections[4] = {NorthEast, SouthEast, SouthWest, NorthWest};
  fill_magics(RookDirections, RookMultipliers, RookTable, RookMagics);
  fill_magics(BishopDirections, BishopMultipliers, BishopTable, BishopMagics);

  for (Square s = 0; s < 64; ++s) {
    Bitboard b = square_bb(s);
    // The masks drop wrapped captures: from a2 (8), << 7 lands on h2 (15), which the first mask
    // clears, leaving b3 (17) from << 9.
    PawnAttacks[White][s] = ((b << 7) & 0x7F7F7F7F7F7F7F00ULL) | ((b << 9) & 0xFEFEFEFEFEFEFE00ULL);
    PawnAttacks[Black][s] = ((b >> 9) & 0x007F7F7F7F7F7F7FULL) | ((b >> 7) & 0x00FEFEFEFEFEFEFEULL);

    PseudoAttacks[King][s] = PseudoAttacks[Knight][s] = 0;
    for (int step : {-9, -8, -7, -1, 1, 7, 8, 9})
      if (is_square(s + step) && distance(s, s + step) <= 2) PseudoAttacks[King][s] |= square_bb(s + step);
    for (int step : {-17, -15, -10, -6, 6, 10, 15, 17})
      if (is_square(s + step) && distance(s, s + step) <= 2) PseudoAttacks[Knight][s] |= square_bb(s + step);

    PseudoAttacks[Bishop][s] = PseudoAttacks[Queen][s] = bishop_attacks(s, 0);
    PseudoAttacks[Rook][s] = rook_attacks(s, 0);
    PseudoAttacks[Queen][s] |= PseudoAttacks[Rook][s];

    for (PieceType pt : {Bishop, Rook})
      for (Bitboard targets = PseudoAttacks[pt][s]; targets;) {
        Square t = pop_lsb(targets);
        // On an empty board the two attack sets meet only on the common line, without its two
        // defining squares: a1 and c3 give b2 and d4 to h8, and adding both squares completes the
        // diagonal.
        LineBB[s][t] = (attacks(pt, s, 0) & attacks(pt, t, 0)) | square_bb(s) | square_bb(t);
      }
  }
}

}  // namespace marvolt
