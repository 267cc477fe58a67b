// Endgame evaluators: dedicated rules for material configurations where the
// general terms misjudge the position. Value evaluators replace the whole
// classical evaluation; scale-factor evaluators shrink the endgame half of
// the score toward a draw. Fifteen exact piece sets are registered by code
// string ("KRPKR") under their material keys; five generic evaluators are
// chosen by the material table from piece counts.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "board/types.h"

namespace marvolt {

class Position;

// Scale factors are out of 64 and apply to the stronger side's endgame half.
enum ScaleFactor : int { DrawScale = 0, NormalScale = 64, NoScale = 255 };

enum EndgameCode : int {
  // Value family
  KNNK = 1,
  KNNKP,
  BareKingMate,
  KBNK,
  KPK,
  KRKP,
  KRKB,
  KRKN,
  KQKP,
  KQKR,
  ScaleFactorCodes = 11,  // codes above belong to the scale-factor family
  BishopPawnsScaling = 12,
  QueenVsRookPawnsScaling,
  KRPKR,
  KRPKB,
  KRPPKRP,
  PawnsVsBareKingScaling,
  KBPKB,
  KBPPKB,
  KBPKN,
  PawnVsPawnScaling
};

template <typename T>
struct EndgameBase {
  explicit EndgameBase(Color strong) : strong_side(strong), weak_side(opposite(strong)) {}
  virtual ~EndgameBase() = default;
  // The position must hold exactly the material the evaluator was chosen for.
  virtual T apply(const Position& pos) const = 0;

  const Color strong_side, weak_side;
};

template <EndgameCode Code>
using EndgameResult = std::conditional_t<(Code < ScaleFactorCodes), Value, ScaleFactor>;

template <EndgameCode Code>
struct Endgame final : EndgameBase<EndgameResult<Code>> {
  explicit Endgame(Color strong) : EndgameBase<EndgameResult<Code>>(strong) {}
  EndgameResult<Code> apply(const Position& pos) const override;
};

// The registered evaluators by material key, both colours of every code
// string. Filled once at start-up, read-only afterwards.
class EndgameRegistry {
 public:
  const EndgameBase<Value>* value_evaluator(HashKey material_key) const {
    auto it = values_.find(material_key);
    return it == values_.end() ? nullptr : it->second.get();
  }
  const EndgameBase<ScaleFactor>* scale_evaluator(HashKey material_key) const {
    auto it = scales_.find(material_key);
    return it == scales_.end() ? nullptr : it->second.get();
  }

 private:
  friend void init_endgames();
  template <EndgameCode Code>
  void add(const std::string& code);

  std::unordered_map<HashKey, std::unique_ptr<EndgameBase<Value>>> values_;
  std::unordered_map<HashKey, std::unique_ptr<EndgameBase<ScaleFactor>>> scales_;
};

extern EndgameRegistry endgame_registry;

// Fills the registry; called once at start-up after the hashing keys and the
// KPK bitbase.
void init_endgames();

// The generic evaluators, indexed by strong side.
extern const Endgame<BareKingMate> bare_king_mate[2];
extern const Endgame<BishopPawnsScaling> bishop_pawns_scaling[2];
extern const Endgame<QueenVsRookPawnsScaling> queen_vs_rook_pawns_scaling[2];
extern const Endgame<PawnsVsBareKingScaling> pawns_vs_bare_king_scaling[2];
extern const Endgame<PawnVsPawnScaling> pawn_vs_pawn_scaling[2];

// The bonus for driving a king toward the edge: 90 in a corner, 28 in the
// centre.
constexpr int edge_distance(int file_or_rank) {
  return file_or_rank < 7 - file_or_rank ? file_or_rank : 7 - file_or_rank;
}
constexpr Value edge_push_bonus(Square s) {
  return 90 - 7 * edge_distance(file_of(s)) * edge_distance(file_of(s)) / 2 -
         7 * edge_distance(rank_of(s)) * edge_distance(rank_of(s)) / 2;
}

}  // namespace marvolt
