/*
 * Scores particular endings by rule, either with a complete value or with a factor that scales the
 * ordinary evaluation. Each specialisation reads the position through its own strong_side and
 * weak_side, so one rule body serves both colours. Value rules compute for the strong side and
 * flip the sign when the weak side is to move; scaling rules return a factor, or NoScale when
 * their pattern does not apply. init_endgames files the fixed-material rules in the shared
 * registry under their material keys and has to run before any lookup there. Four further rules
 * live in colour-indexed arrays outside the registry.
 */
#include "eval/endgame.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/geometry.h"
#include "eval/kpk.h"

namespace marvolt {

EndgameRegistry endgame_registry;

namespace {

constexpr bool same_colour(Square a, Square b) { return !opposite_colours(a, b); }
constexpr bool is_light(Square s) { return ((file_of(s) + rank_of(s)) & 1) != 0; }
// The bonus for bringing two pieces (usually the kings) close together.
inline Value closeness_bonus(Square a, Square b) { return 140 - 20 * distance(a, b); }
inline int file_distance(Square a, Square b) { return std::abs(file_of(a) - file_of(b)); }

// Takes the first listed square, so the piece must be present; with several of the kind the others
// are ignored.
Square single(const Position& pos, Color c, PieceType pt) { return pos.squares(make_piece(c, pt))[0]; }

// The square seen from the strong side playing up the board, mirrored so that
// the strong side's only pawn stands on files a-d.
Square normalise(const Position& pos, Color strong, Square s) {
  // Flipping the low three bits mirrors the file, flipping the next three mirrors the rank. A
  // Black strong pawn on g4 (30) becomes b4 (25) and then b5 (33). All squares of one position
  // must pass through here with the same strong side, or their distances lose meaning.
  if (file_of(single(pos, strong, Pawn)) >= 4) s ^= 7;
  return strong == White ? s : s ^ 56;
}

// The pawn ahead check of the opposite-bishop and knight endings: the weak
// king on the pawn's file in front of it, on a square the strong bishop
// cannot attack or not beyond the sixth rank.
bool king_blocks_pawn(Color strong, Square pawn, Square weak_king, Square bishop) {
  // Relative ranks count from 0, so 5 is the sixth rank. Beyond it the king holds only on a square
  // of the colour the bishop cannot reach, since otherwise a check could drive it away.
  return (forward_file(strong, pawn) & square_bb(weak_king)) &&
         (!same_colour(weak_king, bishop) || relative_rank_of(strong, weak_king) <= 5);
}

}  // namespace

// ---------------------------------------------------------------- Value family

template <>
Value Endgame<KNNK>::apply(const Position&) const {
  return DrawValue;
}

template <>
Value Endgame<KNNKP>::apply(const Position& pos) const {
  // Each rank the pawn has advanced costs the strong side 10: a pawn on its starting rank
  // (relative rank 1) takes off 10, one a step from queening (6) takes off 60.
  Value r = PawnValueEg + 2 * edge_push_bonus(pos.king_square(weak_side)) -
            10 * relative_rank_of(weak_side, single(pos, weak_side, Pawn));
  return strong_side == pos.side_to_move() ? r : -r;
}

template <>
Value Endgame<BareKingMate>::apply(const Position& pos) const {
  // Has to come before the material count, which would otherwise report a large win for a
  // stalemated king. Legal moves are generated only when the weak side is to move.
  if (pos.side_to_move() == weak_side && LegalMoveList(pos).size() == 0) return DrawValue;
  Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
  Value r = pos.non_pawn_material(strong_side) + PawnValueEg * pos.count(strong_side, Pawn) + edge_push_bonus(wk) +
            closeness_bonus(sk, wk);
  Bitboard bishops = pos.pieces(strong_side, Bishop);
  // The win bonus needs a queen, a rook, bishop and knight, or bishops on both square colours; two
  // bishops on the same colour do not qualify. The cap keeps the sum below the range reserved for
  // tablebase wins, however much material there is.
  if (pos.pieces(strong_side, Queen, Rook) || (bishops && pos.pieces(strong_side, Knight)) ||
      ((bishops & DarkSquares) && (bishops & ~DarkSquares)))
    r = std::min(r + KnownWinValue, TablebaseWinThreshold - 1);
  return strong_side == pos.side_to_move() ? r : -r;
}

template <>
Value Endgame<KBNK>::apply(const Position& pos) const {
  Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
  // Mate is forced only in a corner of the bishop's colour.
  Square corner_view = is_light(single(pos, strong_side, Bishop)) ? wk ^ 7 : wk;
  // The last term is 0 on the a8-h1 diagonal and peaks at 7 in a1 and h8, the dark corners; for a
  // light bishop the mirrored file moves the peaks to h1 and a8. With a light bishop, the weak
  // king on a8 and the kings 2 apart, the result is 13660 - 40 + 2940 = 16560.
  Value r = 13660 - 20 * distance(sk, wk) + 420 * std::abs(7 - rank_of(corner_view) - file_of(corner_view));
  return strong_side == pos.side_to_move() ? r : -r;
}

template <>
Value Endgame<KPK>::apply(const Position& pos) const {
  Square wk = normalise(pos, strong_side, pos.king_square(strong_side));
  Square bk = normalise(pos, strong_side, pos.king_square(weak_side));
  Square p = normalise(pos, strong_side, single(pos, strong_side, Pawn));
  // After normalising, the strong side plays as White whatever its real colour, so the side to
  // move has to be translated as well before the probe.
  Color stm = strong_side == pos.side_to_move() ? White : Black;
  if (!probe_kpk(wk, p, bk, stm)) return DrawValue;
  // The pawn's rank adds at most a few points, enough to prefer pushing the pawn among positions
  // that are all won.
  Value r = KnownWinValue + PawnValueEg + rank_of(p);
  return strong_side == pos.side_to_move() ? r : -r;
}

template <>
Value Endgame<KRKP>::apply(const Position& pos) const {
  Square sk = relative_square(strong_side, pos.king_square(strong_side));
  Square wk = relative_square(strong_side, pos.king_square(weak_side));
  Square rook = relative_square(strong_side, single(pos, strong_side, Rook));
  Square p = relative_square(strong_side, single(pos, weak_side, Pawn));
  Square q = make_square(file_of(p), 0);
  // Seen from the strong side the pawn runs down toward rank 0, so this is the square in front of
  // it. A pawn cannot stand on rank 0, which keeps the result on the board.
  Square f = p + South;
  bool strong_to_move = pos.side_to_move() == strong_side;
  Value r;
  // The cases run from clear win to race, and the first match decides. The rook wins if its king
  // stands in the pawn's path, or if the weak king is 3 or more from the rook and at least 3 from
  // the pawn (4 when the weak side moves). An advanced pawn escorted by its king against a distant
  // strong king is nearly level: at distance 5 it gives 80 - 40 = 40. Otherwise 200 is adjusted by
  // who is nearer the square ahead of the pawn and by how far the pawn has to go.
  if (file_of(p) == file_of(sk) && rank_of(p) > rank_of(sk)) r = RookValueEg - distance(sk, p);
  else if (distance(wk, p) >= 3 + !strong_to_move && distance(wk, rook) >= 3) r = RookValueEg - distance(sk, p);
  else if (rank_of(wk) <= 2 && distance(wk, p) == 1 && rank_of(sk) >= 3 && distance(sk, p) > 2 + strong_to_move)
    r = 80 - 8 * distance(sk, p);
  else r = 200 - 8 * (distance(sk, f) - distance(wk, f) - distance(p, q));
  return strong_to_move ? r : -r;
}

template <>
Value Endgame<KRKB>::apply(const Position& pos) const {
  // No material difference is credited, so the score stays small and only rewards driving the weak
  // king to where the edge bonus is higher.
  Value r = edge_push_bonus(pos.king_square(weak_side));
  return strong_side == pos.side_to_move() ? r : -r;
}

template <>
Value Endgame<KRKN>::apply(const Position& pos) const {
  Square wk = pos.king_square(weak_side);
  // A knight beside its king adds nothing (20 - 20), while one 4 squares away adds 60, which
  // rewards cutting the two apart.
  Value r = edge_push_bonus(wk) + 20 * distance(wk, single(pos, weak_side, Knight)) - 20;
  return strong_side == pos.side_to_move() ? r : -r;
}

template <>
Value Endgame<KQKP>::apply(const Position& pos) const {
  Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
  Square p = single(pos, weak_side, Pawn);
  Value r = closeness_bonus(sk, wk);
  // A bishop or rook pawn on its seventh rank guarded by its king draws.
  int f = file_of(p);
  bool fortress = relative_rank_of(weak_side, p) == 6 && distance(wk, p) == 1 && (f == 0 || f == 2 || f == 5 || f == 7);
  // In the fortress only the closeness bonus is left, so the score stays small but still draws the
  // strong king nearer.
  if (!fortress) r += QueenValueEg - PawnValueEg;
  return strong_side == pos.side_to_move() ? r : -r;
}

template <>
Value Endgame<KQKR>::apply(const Position& pos) const {
  Square sk = pos.king_square(strong_side), wk = pos.king_square(weak_side);
  Value r = 1442 + edge_push_bonus(wk) - 20 * distance(sk, wk);
  return strong_side == pos.side_to_move() ? r : -r;
}

// ---------------------------------------------------------------- ScaleFactor family

template <>
ScaleFactor Endgame<BishopPawnsScaling>::apply(const Position& pos) const {
  // At least one strong pawn and one strong bishop must be on the board: an empty pawn set would
  // pass the rook-file test below and lsb would have no square to return.
  Bitboard strong_pawns = pos.pieces(strong_side, Pawn);
  Bitboard all_pawns = pos.pieces(Pawn);
  Square bishop = single(pos, strong_side, Bishop);
  Square wk = pos.king_square(weak_side);

  // A rook pawn whose queening square the bishop does not control.
  if (!(strong_pawns & ~FileABB) || !(strong_pawns & ~FileHBB)) {
    Square q = relative_square(strong_side, make_square(file_of(lsb(strong_pawns)), 7));
    // The weak king on or beside the corner cannot be driven off by a bishop that never attacks
    // that square.
    if (!same_colour(q, bishop) && distance(q, wk) <= 1) return DrawScale;
  }

  // A knight-file pawn blocked on the weak side's second rank.
  if ((!(all_pawns & ~file_bb(1)) || !(all_pawns & ~file_bb(6))) && pos.non_pawn_material(weak_side) == 0 &&
      pos.count(weak_side, Pawn) >= 1) {
    Bitboard weak_pawns = pos.pieces(weak_side, Pawn);
    // Picks the weak side's least advanced pawn: the lowest square for White, the highest for
    // Black.
    Square wp = weak_side == White ? lsb(weak_pawns) : msb(weak_pawns);
    Square sk = pos.king_square(strong_side);
    // The strong pawn must stand directly in front of the weak pawn, and the bishop must be unable
    // to attack the weak pawn unless only one strong pawn is left.
    if (relative_rank_of(strong_side, wp) == 6 && (strong_pawns & square_bb(wp + pawn_push(weak_side))) &&
        (!same_colour(wp, bishop) || pos.count(strong_side, Pawn) == 1)) {
      // The weak king must be on its own first two ranks, within 2 of its pawn and no farther from
      // it than the strong king. With the strong king at distance 1 and the weak king at 2, the
      // limit is min(1, 2) = 1 and no draw is claimed.
      if (relative_rank_of(strong_side, wk) >= 6 && distance(wp, wk) <= std::min(distance(wp, sk), 2)) return DrawScale;
      return NoScale;
    }
  }
  return NoScale;
}

template <>
ScaleFactor Endgame<QueenVsRookPawnsScaling>::apply(const Position& pos) const {
  Square wk = pos.king_square(weak_side), sk = pos.king_square(strong_side);
  Square rook = single(pos, weak_side, Rook);
  // The weak king stays on its first two ranks, the strong king is kept on the weak side's fourth
  // rank or beyond, and the rook stands between them on the third. Pawn attacks taken from the
  // rook's square with the strong colour yield the squares from which a weak pawn guards it; that
  // pawn must also touch its king.
  if (relative_rank_of(weak_side, wk) <= 1 && relative_rank_of(weak_side, sk) >= 3 &&
      relative_rank_of(weak_side, rook) == 2 &&
      (pos.pieces(weak_side, Pawn) & pseudo_attacks(King, wk) & pawn_attacks(strong_side, rook)))
    return DrawScale;
  return NoScale;
}

template <>
ScaleFactor Endgame<KRPKR>::apply(const Position& pos) const {
  Square wk = normalise(pos, strong_side, pos.king_square(strong_side));
  Square bk = normalise(pos, strong_side, pos.king_square(weak_side));
  Square wr = normalise(pos, strong_side, single(pos, strong_side, Rook));
  Square wp = normalise(pos, strong_side, single(pos, strong_side, Pawn));
  Square br = normalise(pos, strong_side, single(pos, weak_side, Rook));
  int f = file_of(wp), r = rank_of(wp) + 1;  // rank counted 1-8 here
  Square q = make_square(f, 7);
  // Worth one move in the distance tests below: it is 1 when the strong side is to move and so
  // tightens or loosens each race by a step.
  int t = pos.side_to_move() == strong_side;
  auto rank1 = [](Square s) { return rank_of(s) + 1; };

  // The defending king holds the queening square while its rook bars the sixth rank, or can still
  // do so because the pawn is no further than the third and the strong rook is not on the sixth.
  if (r <= 5 && distance(bk, q) <= 1 && rank1(wk) <= 5 && (rank1(br) == 6 || (r <= 3 && rank1(wr) != 6)))
    return DrawScale;
  // Once the pawn is on the sixth the defending rook needs room to check, either from the first
  // rank or, with the move, from at least 3 files to the side.
  if (r == 6 && distance(bk, q) <= 1 && rank1(wk) + t <= 6 && (rank1(br) == 1 || (!t && file_distance(br, wp) >= 3)))
    return DrawScale;
  if (r >= 6 && bk == q && rank1(br) == 1 && (!t || distance(wk, wp) >= 2)) return DrawScale;
  if (wp == SqA7 && wr == SqA8 && (bk == SqH7 || bk == SqG7) && file_of(br) == 0 &&
      (rank1(br) <= 3 || file_of(wk) >= 3 || rank1(wk) <= 5))
    return DrawScale;
  if (r <= 5 && bk == wp + North && distance(wk, wp) - t >= 2 && distance(wk, br) - t >= 2) return DrawScale;
  // The rook supports the pawn from behind and the strong king wins the race to the queening
  // square. With that king 2 squares away the factor is 128 - 4 = 124.
  if (r == 7 && f != 0 && file_of(wr) == f && wr != q && distance(wk, q) < distance(bk, q) - 2 + t &&
      distance(wk, q) < distance(bk, wr) + t)
    return ScaleFactor(128 - 2 * distance(wk, q));
  // Both squares share a file here, so the smaller index means the rook is behind the pawn. A pawn
  // on d5, 3 from queening, with its king 2 from d8 gives 128 - 24 - 4 = 100.
  if (f != 0 && file_of(wr) == f && wr < wp && distance(wk, q) < distance(bk, q) - 2 + t &&
      distance(wk, wp + North) < distance(bk, wp + North) - 2 + t &&
      (distance(bk, wr) + t >= 3 ||
       (distance(wk, q) < distance(bk, wr) + t && distance(wk, wp + North) < distance(bk, wp) + t)))
    return ScaleFactor(128 - 8 * distance(wp, q) - 2 * distance(wk, q));
  // Comparing indices is only a rough test for a king ahead of the pawn: it also admits one on the
  // same rank toward the h-file. On a neighbouring file the factor falls as the kings separate,
  // from 18 at distance 3 to 10 at distance 7.
  if (r <= 4 && bk > wp) {
    if (file_of(bk) == f) return ScaleFactor(10);
    if (file_distance(bk, wp) == 1 && distance(wk, bk) > 2) return ScaleFactor(24 - 2 * distance(wk, bk));
  }
  return NoScale;
}

template <>
ScaleFactor Endgame<KRPKB>::apply(const Position& pos) const {
  Square p = single(pos, strong_side, Pawn);
  if (file_of(p) != 0 && file_of(p) != 7) return NoScale;
  Square k = pos.king_square(weak_side), sk = pos.king_square(strong_side);
  Square b = single(pos, weak_side, Bishop);
  int up = pawn_push(strong_side);
  int r = relative_rank_of(strong_side, p);
  if (r == 4 && same_colour(p, b)) {
    // The pawn is on the fifth rank here, so three steps up is exactly the queening square and
    // stays on the board.
    int e = distance(p + 3 * up, k);
    if (e > 2) return ScaleFactor(48);
    if (e == 0) return ScaleFactor(k == sk + 2 * up ? 48 : 24);
    return ScaleFactor(24);
  }
  // Pseudo attacks ignore pieces in between, so the bishop only has to be aligned with the square
  // ahead of the pawn.
  if (r == 5 && distance(p + 2 * up, k) <= 1 && (pseudo_attacks(Bishop, b) & square_bb(p + up)) &&
      file_distance(b, p) >= 2)
    return ScaleFactor(8);
  return NoScale;
}

template <>
ScaleFactor Endgame<KRPPKRP>::apply(const Position& pos) const {
  Bitboard pawns = pos.pieces(strong_side, Pawn);
  Square p1 = lsb(pawns), p2 = msb(pawns);
  Square wk = pos.king_square(weak_side);
  Bitboard weak_pawns = pos.pieces(weak_side, Pawn);
  // An empty intersection means no weak pawn can stop this one, and a single passed pawn is enough
  // to abandon the scaling.
  for (Square p : {p1, p2})
    if (!(passed_pawn_span(strong_side, p) & weak_pawns)) return NoScale;
  int r = std::max(relative_rank_of(strong_side, p1), relative_rank_of(strong_side, p2));
  // The weak king must be within one file of both pawns and ahead of the more advanced one. The
  // factor grows with that pawn: on the fifth rank r is 4 and the factor 28.
  if (file_distance(wk, p1) <= 1 && file_distance(wk, p2) <= 1 && relative_rank_of(strong_side, wk) > r)
    return ScaleFactor(7 * r);
  return NoScale;
}

template <>
ScaleFactor Endgame<PawnsVsBareKingScaling>::apply(const Position& pos) const {
  Bitboard pawns = pos.pieces(strong_side, Pawn);
  if (pawns & ~(FileABB | FileHBB)) return NoScale;
  Square wk = pos.king_square(weak_side);
  // The defending king stands in front of every rook pawn.
  for (Bitboard b = pawns; b;) {
    Square p = pop_lsb(b);
    // Pawns on both rook files always fail here, because no king is within one file of each.
    if (file_distance(p, wk) > 1 || relative_rank_of(weak_side, p) <= relative_rank_of(weak_side, wk)) return NoScale;
  }
  return DrawScale;
}

template <>
ScaleFactor Endgame<KBPKB>::apply(const Position& pos) const {
  Square p = single(pos, strong_side, Pawn);
  Square sb = single(pos, strong_side, Bishop), wb = single(pos, weak_side, Bishop);
  if (king_blocks_pawn(strong_side, p, pos.king_square(weak_side), sb)) return DrawScale;
  if (!same_colour(sb, wb)) return DrawScale;
  return NoScale;
}

template <>
ScaleFactor Endgame<KBPPKB>::apply(const Position& pos) const {
  Square sb = single(pos, strong_side, Bishop), wb = single(pos, weak_side, Bishop);
  if (same_colour(sb, wb)) return NoScale;
  Bitboard pawns = pos.pieces(strong_side, Pawn);
  Square p1 = lsb(pawns), p2 = msb(pawns);
  if (relative_rank_of(strong_side, p1) > relative_rank_of(strong_side, p2)) std::swap(p1, p2);
  // p2 is the more advanced pawn.
  Square k = pos.king_square(weak_side);
  // For White pawns on c4 and d5, block1 is d6 and block2 is c5. When the pawns stand abreast,
  // block2 is p1's own square.
  Square block1 = p2 + pawn_push(strong_side);
  Square block2 = make_square(file_of(p1), rank_of(p2));
  int fd = file_distance(p1, p2);
  if (fd == 0) {
    if (file_of(k) == file_of(block1) && relative_rank_of(strong_side, k) >= relative_rank_of(strong_side, block1) &&
        !same_colour(k, sb))
      return DrawScale;
    return NoScale;
  }
  if (fd == 1) {
    Bitboard wb_attacks = bishop_attacks(wb, pos.pieces());
    // The king blocks the front pawn on a square the strong bishop cannot attack, while the weak
    // bishop holds block2; with the pawns two or more ranks apart the king alone is enough.
    if (k == block1 && !same_colour(k, sb) &&
        (wb == block2 || (wb_attacks & square_bb(block2)) || std::abs(rank_of(p1) - rank_of(p2)) >= 2))
      return DrawScale;
    if (k == block2 && !same_colour(k, sb) && (wb == block1 || (wb_attacks & square_bb(block1)))) return DrawScale;
  }
  return NoScale;
}

template <>
ScaleFactor Endgame<KBPKN>::apply(const Position& pos) const {
  Square p = single(pos, strong_side, Pawn);
  if (king_blocks_pawn(strong_side, p, pos.king_square(weak_side), single(pos, strong_side, Bishop))) return DrawScale;
  return NoScale;
}

template <>
ScaleFactor Endgame<PawnVsPawnScaling>::apply(const Position& pos) const {
  Square p = normalise(pos, strong_side, single(pos, strong_side, Pawn));
  if (rank_of(p) >= 4 && file_of(p) != 0) return NoScale;
  Square wk = normalise(pos, strong_side, pos.king_square(strong_side));
  Square bk = normalise(pos, strong_side, pos.king_square(weak_side));
  Color stm = pos.side_to_move() == strong_side ? White : Black;
  // Without the defending pawn the ending is won: let the general terms judge.
  return probe_kpk(wk, p, bk, stm) ? NoScale : DrawScale;
}

// ---------------------------------------------------------------- registry

const Endgame<BareKingMate> bare_king_mate[2] = {Endgame<BareKingMate>(White), Endgame<BareKingMate>(Black)};
// These pairs are indexed by the strong colour, so White has to come first to match the Color
// values.
const Endgame<BishopPawnsScaling> bishop_pawns_scaling[2] = {Endgame<BishopPawnsScaling>(White),
                                                             Endgame<BishopPawnsScaling>(Black)};
const Endgame<QueenVsRookPawnsScaling> queen_vs_rook_pawns_scaling[2] = {Endgame<QueenVsRookPawnsScaling>(White),
                                                                         Endgame<QueenVsRookPawnsScaling>(Black)};
const Endgame<PawnsVsBareKingScaling> pawns_vs_bare_king_scaling[2] = {Endgame<PawnsVsBareKingScaling>(White),
                                                                       Endgame<PawnsVsBareKingScaling>(Black)};
const Endgame<PawnVsPawnScaling> pawn_vs_pawn_scaling[2] = {Endgame<PawnVsPawnScaling>(White),
                                                            Endgame<PawnVsPawnScaling>(Black)};

template <EndgameCode Code>
void EndgameRegistry::add(const std::string& code) {
  for (Color c : {White, Black}) {
    Position pos;
    PositionState st;
    HashKey key = pos.set_from_endgame_code(code, c, &st).material_key();
    // The order of the enumeration picks the table: codes below ScaleFactorCodes are value rules,
    // the rest scaling rules. Adding a second rule for the same material replaces the first.
    if constexpr (Code < ScaleFactorCodes) values_[key] = std::make_unique<Endgame<Code>>(c);
    else scales_[key] = std::make_unique<Endgame<Code>>(c);
  }
}

void init_endgames() {
  // Read-only once filled: every engine of the process shares it.
  static std::once_flag filled;
  // Concurrent callers wait here until the filling is complete, and later calls do nothing.
  // Lookups can then share the tables without a lock as long as nothing is added afterwards.
  std::call_once(filled, [] {
    EndgameRegistry& r = endgame_registry;
    // The string determines the material key and the template argument the rule; nothing checks
    // that they agree.
    r.add<KPK>("KPK");
    r.add<KNNK>("KNNK");
    r.add<KBNK>("KBNK");
    r.add<KRKP>("KRKP");
    r.add<KRKB>("KRKB");
    r.add<KRKN>("KRKN");
    r.add<KQKP>("KQKP");
    r.add<KQKR>("KQKR");
    r.add<KNNKP>("KNNKP");

    r.add<KRPKR>("KRPKR");
    r.add<KRPKB>("KRPKB");
    r.add<KBPKB>("KBPKB");
    r.add<KBPKN>("KBPKN");
    r.add<KBPPKB>("KBPPKB");
    r.add<KRPPKRP>("KRPPKRP");
  });
}

}  // namespace marvolt
