/*
 * Builds the table of material plus placement values as packed middlegame/endgame pairs from
 * White's point of view. The bonus arrays are written for White; initialisation adds the piece's
 * material value and derives each Black entry by mirroring the square and negating the pair.
 * Because Black's values are negative, a position's score is a plain sum over its pieces, with no
 * test of colour. The table holds zeros until initialisation has run, so that must come before a
 * position is scored.
 */
#include "board/psqt.h"

#include <algorithm>

namespace marvolt {

// Indexed by piece code, then square. Initialisation writes codes 1-6 and 9-14 only; the rows of
// the unused codes and of NoPiece stay zero.
PhaseScore PieceSquareTable[PieceCodeCount][64];

namespace {

constexpr PhaseScore S(int mg, int eg) { return make_phase_score(mg, eg); }

// Placement bonuses by rank (White's side first) and file column a-d; files
// e-h use the mirrored column, so each table is left-right symmetric.
constexpr PhaseScore PieceBonus[PieceTypeCount][8][4] = {
    {},
    {},
    {// Knight
     {S(-175, -96), S(-92, -65), S(-74, -49), S(-73, -21)},
     {S(-77, -67), S(-41, -54), S(-27, -18), S(-15, 8)},
     {S(-61, -40), S(-17, -27), S(6, -8), S(12, 29)},
     {S(-35, -35), S(8, -2), S(40, 13), S(49, 28)},
     {S(-34, -45), S(13, -16), S(44, 9), S(51, 39)},
     {S(-9, -51), S(22, -44), S(58, -16), S(53, 17)},
     {S(-67, -69), S(-27, -50), S(4, -51), S(37, 12)},
     {S(-201, -100), S(-83, -88), S(-56, -56), S(-26, -17)}},
    {// Bishop
     {S(-53, -57), S(-5, -30), S(-8, -37), S(-23, -12)},
     {S(-15, -37), S(8, -13), S(19, -17), S(4, 1)},
     {S(-7, -16), S(21, -1), S(-5, -2), S(17, 10)},
     {S(-5, -20), S(11, -6), S(25, 0), S(39, 17)},
     {S(-12, -17), S(29, -1), S(22, -14), S(31, 15)},
     {S(-16, -30), S(6, 6), S(1, 4), S(11, 6)},
     {S(-17, -31), S(-14, -20), S(5, -1), S(0, 1)},
     {S(-48, -46), S(1, -42), S(-14, -37), S(-23, -24)}},
    {// Rook
     {S(-31, -9), S(-20, -13), S(-14, -10), S(-5, -9)},
     {S(-21, -12), S(-13, -9), S(-8, -1), S(6, -2)},
     {S(-25, 6), S(-11, -8), S(-1, -2), S(3, -6)},
     {S(-13, -6), S(-5, 1), S(-4, -9), S(-6, 7)},
     {S(-27, -5), S(-15, 8), S(-4, 7), S(3, -6)},
     {S(-22, 6), S(-2, 1), S(6, -7), S(12, 10)},
     {S(-2, 4), S(12, 5), S(16, 20), S(18, -5)},
     {S(-17, 18), S(-19, 0), S(-1, 19), S(9, 13)}},
    {// Queen
     {S(3, -69), S(-5, -57), S(-5, -47), S(4, -26)},
     {S(-3, -55), S(5, -31), S(8, -22), S(12, -4)},
     {S(-3, -39), S(6, -18), S(13, -9), S(7, 3)},
     {S(4, -23), S(5, -3), S(9, 13), S(8, 24)},
     {S(0, -29), S(14, -6), S(12, 9), S(5, 21)},
     {S(-4, -38), S(10, -18), S(6, -12), S(8, 1)},
     {S(-5, -50), S(6, -27), S(10, -24), S(8, -8)},
     {S(-2, -75), S(-2, -52), S(1, -43), S(-2, -36)}},
    {// King
     {S(271, 1), S(327, 45), S(271, 85), S(198, 76)},
     {S(278, 53), S(303, 100), S(234, 133), S(179, 135)},
     {S(195, 88), S(258, 130), S(169, 169), S(120, 175)},
     {S(164, 103), S(190, 156), S(138, 172), S(98, 172)},
     {S(154, 96), S(179, 166), S(105, 199), S(70, 199)},
     {S(123, 92), S(145, 172), S(81, 184), S(31, 191)},
     {S(88, 47), S(120, 121), S(65, 116), S(33, 131)},
     {S(59, 11), S(89, 59), S(45, 73), S(-1, 78)}},
};

// Pawns are not mirrored: the queen side and the king side differ.
constexpr PhaseScore PawnBonus[8][8] = {
    {},
    {S(3, -10), S(3, -6), S(10, 10), S(19, 0), S(16, 14), S(19, 7), S(7, -5), S(-5, -19)},
    {S(-9, -10), S(-15, -10), S(11, -10), S(15, 4), S(32, 4), S(22, 3), S(5, -6), S(-22, -4)},
    {S(-4, 6), S(-23, -2), S(6, -8), S(20, -4), S(40, -13), S(17, -12), S(4, -10), S(-8, -9)},
    {S(13, 10), S(0, 5), S(-13, 4), S(1, -5), S(11, -5), S(-2, -5), S(-13, 14), S(5, 9)},
    {S(5, 28), S(-12, 20), S(-7, 21), S(22, 28), S(-8, 30), S(-5, 7), S(-15, 6), S(-8, 13)},
    {S(-7, 0), S(7, -11), S(-3, 12), S(-13, 21), S(5, 25), S(-16, 19), S(10, 4), S(-8, 7)},
    {},
};

}  // namespace

void init_piece_square_tables() {
  for (PieceType pt = Pawn; pt <= King; ++pt) {
    Piece white = make_piece(White, pt), black = make_piece(Black, pt);
    // The king's material value is 0 in both phases, so its entries consist of the placement bonus
    // alone.
    PhaseScore material = S(PieceValue[MgPhase][white], PieceValue[EgPhase][white]);
    for (Square s = 0; s < 64; ++s) {
      int r = rank_of(s), f = file_of(s);
      // min(f, 7 - f) folds the files: h (7) reads column 0 and e (4) reads column 3. Pawns use
      // their full eight columns.
      PhaseScore bonus = pt == Pawn ? PawnBonus[r][f] : PieceBonus[pt][r][std::min(f, 7 - f)];
      PieceSquareTable[white][s] = material + bonus;
      // s ^ 56 flips the rank and keeps the file. A white knight on b1 gets (781 - 92, 854 - 65) =
      // (689, 789), so a black knight on b8 gets (-689, -789).
      PieceSquareTable[black][s ^ 56] = -PieceSquareTable[white][s];
    }
  }
}

}  // namespace marvolt
