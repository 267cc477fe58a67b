/*
 * Scores the pawn structure and the king's shelter and keeps both in one cached record per
 * structure. lookup_pawns finds the record by pawn key and, on a miss, runs evaluate_pawns for
 * White and then Black, which fills the bitboards as well as the scores. king_shelter_score works
 * on that record and must come after the lookup, since shelter_at reads the enemy's pawn attacks
 * from it. The shelter is reused while king square and castling rights match.
 */
#include "eval/pawns.h"

#include "board/position.h"
#include "eval/geometry.h"

namespace marvolt {

namespace {

constexpr PhaseScore S(int mg, int eg) { return make_phase_score(mg, eg); }

constexpr PhaseScore Isolated = S(3, 15);
constexpr PhaseScore Unopposed = S(13, 25);
constexpr PhaseScore Backward = S(8, 25);
constexpr PhaseScore Doubled = S(10, 55);
constexpr PhaseScore WeakLever = S(3, 55);
constexpr int SupportWeight = 22;

constexpr int ConnectedBase[8] = {0, 5, 7, 11, 24, 48, 86, 0};
constexpr PhaseScore BlockedPawnPenalty[2] = {S(-13, -4), S(-5, 2)};  // fifth and sixth rank

// Shelter by distance of the file from the edge and relative rank of the own
// pawn (0 = none); storms by the rank of the nearest enemy pawn.
constexpr int ShelterBonus[4][8] = {
    {-5, 82, 92, 54, 36, 22, 28, 0},
    {-44, 63, 33, -50, -30, -12, -62, 0},
    {-11, 77, 22, -6, 31, 8, -45, 0},
    {-39, -12, -29, -50, -43, -68, -164, 0},
};
constexpr int StormPenalty[4][8] = {
    {87, -288, -168, 96, 47, 44, 46, 0},
    {42, -25, 120, 45, 34, -9, 24, 0},
    {-8, 51, 167, 35, -4, -16, -12, 0},
    {-17, -13, 100, 4, 9, -16, -31, 0},
};
constexpr PhaseScore BlockedStormPenalty[8] = {S(0, 0),   S(0, 0),  S(76, 78), S(-10, 15),
                                               S(-7, 10), S(-4, 6), S(-1, 2),  S(0, 0)};
// Indexed [own side has no pawn on the king file][enemy has no pawn on it].
constexpr PhaseScore KingFilePenalty[2][2] = {{S(-19, 12), S(-6, 7)}, {S(0, 2), S(6, -5)}};

template <Color Us>
PhaseScore evaluate_pawns(const Position& pos, PawnInfo& e) {
  constexpr Color Them = opposite(Us);
  constexpr int Up = pawn_push(Us);

  Bitboard ours = pos.pieces(Us, Pawn), theirs = pos.pieces(Them, Pawn);
  Bitboard double_them = pawn_double_attacks<Them>(theirs);

  e.passed[Us] = 0;
  // Marks the cached shelter as stale: no king stands on NoSquare, so the next king_shelter_score
  // call recomputes it.
  e.king_square[Us] = NoSquare;
  e.attacks[Us] = e.attack_span[Us] = pawn_attacks_bb<Us>(ours);
  // Adds to the count because both colours share it; two pawns facing each other count as two.
  e.blocked_count += popcount(shift<Up>(ours) & (theirs | double_them));

  PhaseScore score = ZeroScore;
  const Square* list = pos.squares(make_piece(Us, Pawn));
  for (int i = 0, n = pos.count(Us, Pawn); i < n; ++i) {
    Square s = list[i];
    int r = relative_rank_of(Us, s);

    Bitboard opposed = theirs & forward_file(Us, s);
    Bitboard blocked = theirs & square_bb(s + Up);
    Bitboard stoppers = theirs & passed_pawn_span(Us, s);
    Bitboard lever = theirs & pawn_attacks(Us, s);
    Bitboard lever_push = theirs & pawn_attacks(Us, s + Up);
    Bitboard doubled = ours & square_bb(s - Up);
    Bitboard neighbours = ours & adjacent_files(s);
    Bitboard phalanx = neighbours & rank_bb_of(s);
    Bitboard support = neighbours & rank_bb_of(s - Up);

    // No neighbour level with it or behind it, and its push square is held
    // or attacked by an enemy pawn.
    bool backward = !(neighbours & forward_ranks(Them, s + Up)) && (blocked | lever_push);

    if (!backward && !blocked) e.attack_span[Us] |= pawn_attack_span(Us, s);

    // A candidate in three cases: the enemy pawns in its way, if any, can all be captured at once;
    // they all guard its push square and at least as many own pawns stand beside it; or only the
    // pawn directly ahead stops it and a supporter can step up to a square neither enemy-held nor
    // doubly attacked.
    bool passed = stoppers == lever || (stoppers == lever_push && popcount(phalanx) >= popcount(lever_push)) ||
                  (stoppers == blocked && r >= 4 && (shift<Up>(support) & ~(theirs | double_them)));
    if (passed && !(forward_file(Us, s) & ours)) e.passed[Us] |= square_bb(s);

    if (support | phalanx) {
      int v = ConnectedBase[r] * (2 + bool(phalanx) - bool(opposed)) + SupportWeight * popcount(support);
      // With r = 4, one supporter, no phalanx and no opposing pawn, v = 24 * 2 + 22 = 70 and the
      // endgame part is 70 * 2 / 4 = 35. On the second rank r - 2 is negative, so the endgame part
      // is a loss.
      score += make_phase_score(v, v * (r - 2) / 4);
    } else if (!neighbours) {
      if (opposed && (ours & forward_file(Them, s)) && !(theirs & adjacent_files(s))) score -= Doubled;
      else score -= Isolated + (opposed ? ZeroScore : Unopposed);
    } else if (backward) {
      score -= Backward + (opposed ? ZeroScore : Unopposed);
    }

    if (!support) {
      if (doubled) score -= Doubled;
      if (more_than_one(lever)) score -= WeakLever;
    }

    if (blocked && (r == 4 || r == 5)) score += BlockedPawnPenalty[r - 4];
  }
  return score;
}

}  // namespace

PawnInfo& lookup_pawns(const Position& pos, PawnCache& cache) {
  HashKey key = pos.pawn_key();
  PawnInfo& e = cache.slot(key);
  // Different structures can share a slot, so only a match of the full key is a hit.
  if (e.key == key) return e;

  e.key = key;
  e.blocked_count = 0;
  e.score[White] = evaluate_pawns<White>(pos, e);
  e.score[Black] = evaluate_pawns<Black>(pos, e);
  return e;
}

PhaseScore shelter_at(const PawnInfo& pawns, const Position& pos, Color us, Square k) {
  Color them = opposite(us);
  // Pawns behind the king neither shelter nor storm; those level with it stay in.
  Bitboard b = pos.pieces(Pawn) & ~forward_ranks(them, k);
  Bitboard ours = b & pos.pieces(us) & ~pawns.attacks[them];
  Bitboard theirs = b & pos.pieces(them);

  int mg = 5, eg = 5;
  // A king on an edge file is treated as one file further in, so that three files exist to look
  // at: file 0 gives 0 to 2.
  int center = std::clamp(file_of(k), 1, 6);
  for (int f = center - 1; f <= center + 1; ++f) {
    int d = std::min(f, 7 - f);
    Bitboard o = ours & file_bb(f), t = theirs & file_bb(f);
    // The pawn nearest to our own back rank on each file.
    int our_rank = o ? relative_rank_of(us, us == White ? lsb(o) : msb(o)) : 0;
    int their_rank = t ? relative_rank_of(us, us == White ? lsb(t) : msb(t)) : 0;
    mg += ShelterBonus[d][our_rank];
    // An own pawn on relative rank 1 facing an enemy pawn on 2 costs S(76, 78) in place of the
    // storm entry.
    if (our_rank && our_rank == their_rank - 1) {
      mg -= mg_part(BlockedStormPenalty[their_rank]);
      eg -= eg_part(BlockedStormPenalty[their_rank]);
    } else {
      mg -= StormPenalty[d][their_rank];
    }
  }
  Bitboard king_file = file_bb_of(k);
  PhaseScore file_term = KingFilePenalty[!(pos.pieces(us, Pawn) & king_file)][!(pos.pieces(them, Pawn) & king_file)];
  return make_phase_score(mg, eg) - file_term;
}

PhaseScore king_shelter_score(PawnInfo& pawns, const Position& pos, Color us) {
  Square k = pos.king_square(us);
  int rights = pos.castling_rights(us);
  if (pawns.king_square[us] == k && pawns.castling[us] == rights) return pawns.king_safety[us];

  pawns.king_square[us] = k;
  pawns.castling[us] = rights;

  PhaseScore shelter = shelter_at(pawns, pos, us, k);
  // A king that may still castle is judged by its best reachable shelter.
  if (rights & KingSide) {
    PhaseScore s = shelter_at(pawns, pos, us, relative_square(us, SqG1));
    // Compared by the middlegame part alone; the endgame part comes along with it.
    if (mg_part(s) > mg_part(shelter)) shelter = s;
  }
  if (rights & QueenSide) {
    PhaseScore s = shelter_at(pawns, pos, us, relative_square(us, SqC1));
    if (mg_part(s) > mg_part(shelter)) shelter = s;
  }

  Bitboard own = pos.pieces(us, Pawn);
  // Caps the distance at 6, also the value without pawns: that costs 96 in the endgame, against 16
  // with a pawn next to the king.
  int min_dist = 6;
  if (own & pseudo_attacks(King, k)) min_dist = 1;
  else
    for (Bitboard b = own; b;) min_dist = std::min(min_dist, distance(k, pop_lsb(b)));

  return pawns.king_safety[us] = shelter - make_phase_score(0, 16 * min_dist);
}

}  // namespace marvolt
