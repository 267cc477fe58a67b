#include "board/bitboard.h"

#include <algorithm>
#include <cstdlib>

namespace marvolt {

std::uint8_t SquareDistance[64][64];
Bitboard PawnAttacks[2][64];
Bitboard PseudoAttacks[PieceTypeCount][64];
Bitboard LineBB[64][64];
Magic RookMagics[64];
Magic BishopMagics[64];

namespace {

Bitboard RookTable[RookTableSize];
Bitboard BishopTable[BishopTableSize];

// Slow ray walk used only to build the magic tables.
Bitboard reference_attacks(const int (&directions)[4], Square s, Bitboard occupied) {
  Bitboard result = 0;
  for (int d : directions) {
    Square t = s;
    while (is_square(t + d) && distance(t, t + d) <= 2) {
      t += d;
      result |= square_bb(t);
      if (occupied & square_bb(t)) break;
    }
  }
  return result;
}

void find_magics(const int (&directions)[4], Bitboard* table, Magic* magics) {
  // Seeds per rank, chosen so that the search finishes quickly.
  static constexpr std::uint64_t Seeds[8] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};
  static int epoch[4096];
  static Bitboard occupancy[4096], reference[4096];
  std::fill(epoch, epoch + 4096, 0);
  int attempt = 0;

  for (Square s = 0; s < 64; ++s) {
    Magic& m = magics[s];
    Bitboard edges = ((Rank1BB | Rank8BB) & ~rank_bb_of(s)) | ((FileABB | FileHBB) & ~file_bb_of(s));
    m.mask = reference_attacks(directions, s, 0) & ~edges;
    m.shift = 64 - popcount(m.mask);
    m.attacks = s == 0 ? table : magics[s - 1].attacks + (std::size_t(1) << popcount(magics[s - 1].mask));

    int size = 0;
    Bitboard b = 0;
    do {
      occupancy[size] = b;
      reference[size] = reference_attacks(directions, s, b);
      ++size;
      b = (b - m.mask) & m.mask;
    } while (b);

    Xorshift64Star rng(Seeds[rank_of(s)]);
    for (int i = 0; i < size;) {
      for (m.magic = 0; popcount((m.magic * m.mask) >> 56) < 6;) m.magic = rng.sparse();
      ++attempt;
      for (i = 0; i < size; ++i) {
        unsigned idx = m.index(occupancy[i]);
        if (epoch[idx] < attempt) {
          epoch[idx] = attempt;
          m.attacks[idx] = reference[i];
        } else if (m.attacks[idx] != reference[i]) {
          break;
        }
      }
    }
  }
}

}  // namespace

void init_bitboards() {
  for (Square a = 0; a < 64; ++a)
    for (Square b = 0; b < 64; ++b)
      SquareDistance[a][b] = std::uint8_t(
          std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b))));

  static constexpr int RookDirections[4] = {North, South, East, West};
  static constexpr int BishopDirections[4] = {NorthEast, SouthEast, SouthWest, NorthWest};
  find_magics(RookDirections, RookTable, RookMagics);
  find_magics(BishopDirections, BishopTable, BishopMagics);

  for (Square s = 0; s < 64; ++s) {
    Bitboard b = square_bb(s);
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
        LineBB[s][t] = (attacks(pt, s, 0) & attacks(pt, t, 0)) | square_bb(s) | square_bb(t);
      }
  }
}

}  // namespace marvolt
