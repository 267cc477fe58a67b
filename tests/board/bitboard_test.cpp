// Attack tables, line geometry and the pseudo-random generator.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "board/bitboard.h"

namespace marvolt {
namespace {

Bitboard squares(std::initializer_list<Square> list) {
  Bitboard b = 0;
  for (Square s : list) b |= square_bb(s);
  return b;
}

// Near an edge, a plain index step lands on the opposite side of the board: north-east from h2
// would give a4. The corner and edge-file cases catch that for each leaper and both pawn colours.
TEST(Bitboard, LeaperAttacksDoNotWrap) {
  EXPECT_EQ(pseudo_attacks(Knight, SqA1), squares({SqB3, SqC2}));
  EXPECT_EQ(pseudo_attacks(Knight, SqH8), squares({SqG6, SqF7}));
  EXPECT_EQ(pseudo_attacks(King, SqA1), squares({SqA2, SqB1, SqB2}));
  EXPECT_EQ(pawn_attacks(White, SqA2), squares({SqB3}));
  EXPECT_EQ(pawn_attacks(White, SqH2), squares({SqG3}));
  EXPECT_EQ(pawn_attacks(Black, SqA7), squares({SqB6}));
  // Pawns on their last rank have nothing ahead to attack, so the tables must hold empty sets
  // there.
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(pawn_attacks(White, make_square(f, 7)), 0u);
    EXPECT_EQ(pawn_attacks(Black, make_square(f, 0)), 0u);
  }
  // A step that wrapped round a side edge would end at least six files away, well beyond the two a
  // knight can cover.
  for (Square s = 0; s < 64; ++s)
    for (PieceType pt : {Knight, King})
      for (Bitboard b = pseudo_attacks(pt, s); b;) EXPECT_LE(distance(s, pop_lsb(b)), 2);
}

// The slow reference for the lookups. It steps one square at a time, includes the first occupied
// square and stops there. The distance test ends a ray at the edge: east of h1 the next index is
// a2, which is not adjacent.
Bitboard ray_walk(Square s, Bitboard occupied, std::initializer_list<int> directions) {
  Bitboard result = 0;
  for (int d : directions)
    for (Square t = s; is_square(t + d) && distance(t, t + d) == 1;) {
      t += d;
      result |= square_bb(t);
      if (occupied & square_bb(t)) break;
    }
  return result;
}

// Every magic lookup must agree with a plain ray walk, for random occupancies.
TEST(Bitboard, SliderLookupsMatchRayWalk) {
  auto walk = ray_walk;
  Xorshift64Star rng(42);
  for (int i = 0; i < 2000; ++i) {
    // Combining two random words leaves about a quarter of the squares occupied, so rays of many
    // lengths occur.
    Bitboard occupied = rng.next() & rng.next();
    for (Square s = 0; s < 64; ++s) {
      ASSERT_EQ(rook_attacks(s, occupied), walk(s, occupied, {North, South, East, West}));
      ASSERT_EQ(bishop_attacks(s, occupied), walk(s, occupied, {NorthEast, NorthWest, SouthEast, SouthWest}));
    }
  }
  EXPECT_EQ(rook_attacks(SqA1, squares({SqA4, SqD1})), squares({SqA2, SqA3, SqA4, SqB1, SqC1, SqD1}));
  Bitboard d4 = bishop_attacks(SqD4, 0);
  EXPECT_EQ(d4 & squares({SqA1, SqH8, SqA7, SqG1}), squares({SqA1, SqH8, SqA7, SqG1}));
}

// The fixed multipliers are those of the seeded search, repeated here in
// full: per square the first sparse candidate of its rank's generator with
// six bits in the top byte of candidate * mask and no destructive collision.
// Every subset of every mask is then looked up against the ray walk.
TEST(Bitboard, FixedMagicsAreThoseOfTheSeededSearch) {
  constexpr std::uint64_t Seeds[8] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};
  struct Kind {
    const Magic* magics;
    std::initializer_list<int> directions;
    Bitboard (*lookup)(Square, Bitboard);
  };
  for (const Kind& kind : {Kind{RookMagics, {North, South, East, West}, rook_attacks},
                           Kind{BishopMagics, {NorthEast, NorthWest, SouthEast, SouthWest}, bishop_attacks}})
    for (Square s = 0; s < 64; ++s) {
      const Magic& m = kind.magics[s];
      std::vector<Bitboard> occupancy, reference;
      Bitboard b = 0;
      do {
        occupancy.push_back(b);
        reference.push_back(ray_walk(s, b, kind.directions));
        ASSERT_EQ(kind.lookup(s, b), reference.back()) << s;
        // Steps through the subsets of the mask and returns to 0 after the last. For a mask of
        // binary 101 the values are 0, 1, 4, 5 and then 0 again.
        b = (b - m.mask) & m.mask;
      } while (b);

      // The generator restarts for each square, so the result for one square does not depend on
      // how many candidates another consumed.
      Xorshift64Star rng(Seeds[rank_of(s)]);
      std::uint64_t found = 0;
      while (!found) {
        std::uint64_t candidate = 0;
        while (popcount((candidate * m.mask) >> 56) < 6) candidate = rng.sparse();
        // The index is what remains of the product after the shift, so a shift of 52 needs 4096
        // slots.
        std::vector<Bitboard> seen(std::size_t(1) << (64 - m.shift), 0);
        std::vector<bool> used(seen.size(), false);
        bool collides = false;
        for (std::size_t i = 0; i < occupancy.size() && !collides; ++i) {
          std::size_t idx = ((occupancy[i] & m.mask) * candidate) >> m.shift;
          // Two occupancies may share a slot when their attacks are equal, for example when they
          // differ only behind the first blocker. The used flags tell a filled slot from an
          // untouched one.
          collides = used[idx] && seen[idx] != reference[i];
          used[idx] = true;
          seen[idx] = reference[i];
        }
        if (!collides) found = candidate;
      }
      EXPECT_EQ(m.magic, found) << "square " << s;
    }
}

TEST(Bitboard, MagicTablesArePackedWithoutGaps) {
  // The start of the last square's block plus its own length must equal the whole table; a gap or
  // an overlap between blocks would change that sum.
  EXPECT_EQ(RookMagics[63].attacks - RookMagics[0].attacks + (1 << popcount(RookMagics[63].mask)), RookTableSize);
  EXPECT_EQ(BishopMagics[63].attacks - BishopMagics[0].attacks + (1 << popcount(BishopMagics[63].mask)),
            BishopTableSize);
  // Masks leave out the edge squares that end a ray: a2 to a7 and b1 to g1 make 12 for the rook,
  // and five plus four diagonal squares make 9 for the bishop on d4.
  EXPECT_EQ(popcount(RookMagics[SqA1].mask), 12);
  EXPECT_EQ(popcount(BishopMagics[SqD4].mask), 9);
}

// The squares between two others exclude both ends and are empty for adjacent, equal or unaligned
// squares, whereas a line runs on to both edges of the board.
TEST(Bitboard, LinesAndBetween) {
  EXPECT_EQ(between(SqA1, SqH8), squares({SqB2, SqC3, SqD4, SqE5, SqF6, SqG7}));
  EXPECT_EQ(between(SqH8, SqA1), between(SqA1, SqH8));
  EXPECT_EQ(between(SqA1, SqB3), 0u);
  EXPECT_EQ(between(SqE1, SqE2), 0u);
  EXPECT_EQ(between(SqE1, SqE1), 0u);
  EXPECT_EQ(line(SqA1, SqC3), squares({SqA1, SqB2, SqC3, SqD4, SqE5, SqF6, SqG7, SqH8}));
  EXPECT_EQ(line(SqA1, SqB3), 0u);
  EXPECT_TRUE(aligned(SqA1, SqC3, SqH8));
  EXPECT_FALSE(aligned(SqA1, SqC3, SqH1));
}

TEST(Bitboard, GeneratorIsPlainSixtyFourBitArithmetic) {
  Xorshift64Star rng(1);
  // The state after one step from 1 is 0x2000001 ^ (0x2000001 >> 27) = 0x2000001.
  EXPECT_EQ(rng.next(), 0x2000001ULL * 2685821657736338717ULL);
  // Equal seeds must give equal sequences; the seeded tests and the magic search depend on it.
  Xorshift64Star a(7), b(7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.next(), b.next());
}

}  // namespace
}  // namespace marvolt
