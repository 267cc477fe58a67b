/*
 * Fills in, once per material configuration, the record that the classical evaluation reads. A
 * lookup returns the cached record when its key matches; otherwise it resets the slot and computes
 * the phase, then picks evaluators from the most specific to the most general. An exact or
 * bare-king match returns early, leaving the imbalance at zero and both factors normal.
 */
#include "eval/material.h"

#include <algorithm>

#include "board/position.h"

namespace marvolt {

namespace {

// Second-degree imbalance polynomial. Index 0 is the bishop pair as a pseudo
// piece type, then pawn, knight, bishop, rook, queen; lower triangles only.
constexpr int ImbalanceOwn[6][6] = {
    {1438}, {40, 38}, {32, 255, -62}, {0, 104, 4, 0}, {-26, -2, 47, 105, -208}, {-189, 24, 117, 133, -134, -6},
};

// Row is the own piece, column the opposing one. The diagonal is left out because a same-type
// product is equal for both sides and would cancel in the final subtraction.
constexpr int ImbalanceOpponent[6][6] = {
    {}, {36}, {9, 63}, {59, 65, 42}, {46, 39, 24, -24}, {97, 100, -42, 137, 268},
};

// Two bishops alone against no pieces give 1438 for the pair and 2 * (4 * 2) = 16 for the bishops:
// 1454 before the division by 16.
int imbalance_bonus(const int own[6], const int opp[6]) {
  int bonus = 0;
  for (int t = 0; t < 6; ++t) {
    if (!own[t]) continue;
    int v = ImbalanceOwn[t][t] * own[t];
    for (int u = 0; u < t; ++u) v += ImbalanceOwn[t][u] * own[u] + ImbalanceOpponent[t][u] * opp[u];
    bonus += own[t] * v;
  }
  return bonus;
}

}  // namespace

MaterialInfo& lookup_material(const Position& pos, MaterialCache& cache) {
  HashKey key = pos.material_key();
  MaterialInfo& m = cache.slot(key);
  if (m.key == key) return m;

  m = MaterialInfo{};
  m.key = key;
  m.factor[White] = m.factor[Black] = NormalScale;

  Value npm_w = pos.non_pawn_material(White), npm_b = pos.non_pawn_material(Black);
  Value npm = std::clamp(npm_w + npm_b, EndgameMaterialLimit, MidgameMaterialLimit);
  // The clamp above keeps this within 0..128; a total of 9000 gives 5085 * 128 / 11343 = 57.
  m.phase = (npm - EndgameMaterialLimit) * 128 / (MidgameMaterialLimit - EndgameMaterialLimit);

  // Exact sets go first: KBNK also has a bare king on one side and could otherwise fall to the
  // generic mate evaluator.
  if ((m.evaluator = endgame_registry.value_evaluator(key))) return m;

  for (Color c : {White, Black}) {
    if (!more_than_one(pos.pieces(opposite(c))) && pos.non_pawn_material(c) >= RookValueMg) {
      m.evaluator = &bare_king_mate[c];
      return m;
    }
  }

  if (const EndgameBase<ScaleFactor>* sf = endgame_registry.scale_evaluator(key)) {
    m.scaling[sf->strong_side] = sf;
    return m;
  }

  for (Color c : {White, Black}) {
    Color o = opposite(c);
    if (pos.non_pawn_material(c) == BishopValueMg && pos.count(c, Pawn) >= 1) m.scaling[c] = &bishop_pawns_scaling[c];
    else if (pos.non_pawn_material(c) == QueenValueMg && pos.count(c, Pawn) == 0 && pos.count(o, Rook) == 1 &&
             pos.count(o, Pawn) >= 1)
      m.scaling[c] = &queen_vs_rook_pawns_scaling[c];
  }

  if (npm_w + npm_b == 0 && pos.pieces(Pawn)) {
    if (!pos.count(Black, Pawn)) m.scaling[White] = &pawns_vs_bare_king_scaling[White];
    else if (!pos.count(White, Pawn)) m.scaling[Black] = &pawns_vs_bare_king_scaling[Black];
    else if (pos.count(White, Pawn) == 1 && pos.count(Black, Pawn) == 1) {
      // Either side may turn out the stronger one, so both get an evaluator.
      m.scaling[White] = &pawn_vs_pawn_scaling[White];
      m.scaling[Black] = &pawn_vs_pawn_scaling[Black];
    }
  }

  // Without pawns a small material edge rarely wins.
  for (Color c : {White, Black}) {
    Value own = pos.non_pawn_material(c), other = pos.non_pawn_material(opposite(c));
    // These defaults count only when no scaling evaluator gives a verdict. A rook against bishop
    // and pawns gets 4, against rook and pawns 14.
    if (!pos.count(c, Pawn) && own - other <= BishopValueMg)
      m.factor[c] = own < RookValueMg ? DrawScale : other <= BishopValueMg ? 4 : 14;
  }

  int counts[2][6];
  for (Color c : {White, Black}) {
    // Slot 0 is a flag, not a count; the others rely on Pawn to Queen matching the table order.
    counts[c][0] = pos.count(c, Bishop) > 1;
    for (int t = Pawn; t <= Queen; ++t) counts[c][t] = pos.count(c, PieceType(t));
  }
  m.imbalance = std::int16_t(
      (imbalance_bonus(counts[White], counts[Black]) - imbalance_bonus(counts[Black], counts[White])) / 16);
  return m;
}

}  // namespace marvolt
