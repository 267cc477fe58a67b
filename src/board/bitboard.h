// Bitboards (one bit per square, a1 = bit 0) and the attack tables filled
// once at start-up: distances, pawn/knight/king attacks, magic-indexed
// slider attacks and the line table. Also the Xorshift64Star generator.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace marvolt {

using Bitboard = std::uint64_t;

constexpr Bitboard AllSquares = ~Bitboard(0);
constexpr Bitboard FileABB = 0x0101010101010101ULL;
constexpr Bitboard FileHBB = FileABB << 7;
constexpr Bitboard Rank1BB = 0xFF;
constexpr Bitboard Rank8BB = Rank1BB << 56;
constexpr Bitboard NotFileA = 0xFEFEFEFEFEFEFEFEULL;
constexpr Bitboard NotFileH = 0x7F7F7F7F7F7F7F7FULL;
constexpr Bitboard BackRanks = 0xFF000000000000FFULL;
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;  // a1, c1, ..., b2, ...

constexpr Bitboard file_bb(int file) { return FileABB << file; }
constexpr Bitboard rank_bb(int rank) { return Rank1BB << (8 * rank); }
constexpr Bitboard square_bb(Square s) { return Bitboard(1) << s; }
constexpr Bitboard file_bb_of(Square s) { return file_bb(file_of(s)); }
constexpr Bitboard rank_bb_of(Square s) { return rank_bb(rank_of(s)); }

inline int popcount(Bitboard b) { return __builtin_popcountll(b); }
inline Square lsb(Bitboard b) { return Square(__builtin_ctzll(b)); }
inline Square msb(Bitboard b) { return Square(63 ^ __builtin_clzll(b)); }
inline Square pop_lsb(Bitboard& b) {
  Square s = lsb(b);
  b &= b - 1;
  return s;
}
constexpr bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }

// Whole-set shifts with wrap masking.
template <int D>
constexpr Bitboard shift(Bitboard b) {
  if constexpr (D == North) return b << 8;
  else if constexpr (D == South) return b >> 8;
  else if constexpr (D == NorthEast) return (b & NotFileH) << 9;
  else if constexpr (D == NorthWest) return (b & NotFileA) << 7;
  else if constexpr (D == SouthEast) return (b & NotFileH) >> 7;
  else if constexpr (D == SouthWest) return (b & NotFileA) >> 9;
  else if constexpr (D == East) return (b & NotFileH) << 1;
  else if constexpr (D == West) return (b & NotFileA) >> 1;
  else return 0;
}

// Squares attacked by all pawns of colour c in b.
template <Color C>
constexpr Bitboard pawn_attacks_bb(Bitboard b) {
  return C == White ? shift<NorthWest>(b) | shift<NorthEast>(b) : shift<SouthWest>(b) | shift<SouthEast>(b);
}

struct Magic {
  Bitboard mask;
  std::uint64_t magic;
  Bitboard* attacks;
  unsigned shift;

  unsigned index(Bitboard occupied) const { return unsigned(((occupied & mask) * magic) >> shift); }
};

extern std::uint8_t SquareDistance[64][64];
extern Bitboard PawnAttacks[2][64];
extern Bitboard PseudoAttacks[PieceTypeCount][64];
extern Bitboard LineBB[64][64];
extern Magic RookMagics[64];
extern Magic BishopMagics[64];

constexpr int RookTableSize = 102400;
constexpr int BishopTableSize = 5248;

// Fills every table above; called once at start-up.
void init_bitboards();

inline int distance(Square a, Square b) { return SquareDistance[a][b]; }
inline Bitboard pawn_attacks(Color c, Square s) { return PawnAttacks[c][s]; }
inline Bitboard pseudo_attacks(PieceType pt, Square s) { return PseudoAttacks[pt][s]; }

inline Bitboard bishop_attacks(Square s, Bitboard occupied) {
  const Magic& m = BishopMagics[s];
  return m.attacks[m.index(occupied)];
}
inline Bitboard rook_attacks(Square s, Bitboard occupied) {
  const Magic& m = RookMagics[s];
  return m.attacks[m.index(occupied)];
}
inline Bitboard queen_attacks(Square s, Bitboard occupied) {
  return bishop_attacks(s, occupied) | rook_attacks(s, occupied);
}

// Attacks of a piece type from s: the magic lookup for sliders, the
// empty-board row otherwise (knight, king).
inline Bitboard attacks(PieceType pt, Square s, Bitboard occupied) {
  switch (pt) {
    case Bishop: return bishop_attacks(s, occupied);
    case Rook: return rook_attacks(s, occupied);
    case Queen: return queen_attacks(s, occupied);
    default: return PseudoAttacks[pt][s];
  }
}

inline Bitboard line(Square a, Square b) { return LineBB[a][b]; }
inline bool aligned(Square a, Square b, Square c) { return LineBB[a][b] & square_bb(c); }

// Squares strictly between two aligned squares, empty otherwise.
inline Bitboard between(Square a, Square b) {
  Bitboard bb = LineBB[a][b] & ((AllSquares << a) ^ (AllSquares << b));
  return bb & (bb - 1);
}

// Pseudo-random generator of the magic search and the hashing keys.
class Xorshift64Star {
 public:
  explicit Xorshift64Star(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ULL;
  }
  // About one bit in eight set.
  std::uint64_t sparse() { return next() & next() & next(); }

 private:
  std::uint64_t state_;
};

}  // namespace marvolt
