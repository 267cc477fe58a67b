// Bringing the accumulator of the current state up to date: walking back to
// the last state with valid sums and applying the recorded piece changes,
// or rebuilding from all pieces when the king moved or the walk would cost
// more than a rebuild.
#include "eval/network/accumulator.h"

#include <algorithm>

#include "board/position.h"
#include "eval/network/network.h"
#include "eval/network/vector.h"

namespace marvolt {

namespace {

using Row = const std::int16_t*;

inline Row weight_row(const TransformerParameters& tp, std::uint32_t index) { return tp.weights[index]; }

// next = from - removed1 + added1; then, when current is given,
// current = next - removed2 + added2. Sums wrap around in 16 bits, so the
// order of the rows never matters.
// The scalar reference works lane by lane; the vector form below gives the
// same values.
[[maybe_unused]] void subtract_rows(const TransformerParameters& tp, std::int16_t* values, const FeatureBatch& rows) {
  for (int i = 0; i < rows.count; ++i) {
    Row w = weight_row(tp, rows.index[i]);
    for (int j = 0; j < TransformedSize; ++j) values[j] = std::int16_t(values[j] - w[j]);
  }
}

[[maybe_unused]] void add_rows(const TransformerParameters& tp, std::int16_t* values, const FeatureBatch& rows) {
  for (int i = 0; i < rows.count; ++i) {
    Row w = weight_row(tp, rows.index[i]);
    for (int j = 0; j < TransformedSize; ++j) values[j] = std::int16_t(values[j] + w[j]);
  }
}

[[maybe_unused]] void apply_changes_scalar(const TransformerParameters& tp, const std::int16_t* from,
                                           std::int16_t* next, const FeatureBatch& removed1, const FeatureBatch& added1,
                                           std::int16_t* current, const FeatureBatch& removed2,
                                           const FeatureBatch& added2) {
  for (int j = 0; j < TransformedSize; ++j) next[j] = from[j];
  subtract_rows(tp, next, removed1);
  add_rows(tp, next, added1);
  if (!current) return;
  for (int j = 0; j < TransformedSize; ++j) current[j] = next[j];
  subtract_rows(tp, current, removed2);
  add_rows(tp, current, added2);
}

#if defined(MARVOLT_VECTOR)

// The build's registers of 16-bit lanes (eval/network/vector.h). A tile of
// TileRegisters of them holds its lanes while every row of the update is
// applied: half the registers, leaving the compiler room for the row
// operands, or fewer when they hold all the lanes.
using V = WideVector;
using LaneVector = V::Lanes;
constexpr int VectorLanes = V::LaneCount;
constexpr int TileRegisters = std::min(V::RegisterCount / 2, TransformedSize / VectorLanes);
constexpr int TileLanes = TileRegisters * VectorLanes;
static_assert(TransformedSize % TileLanes == 0);

inline void subtract_rows(const TransformerParameters& tp, LaneVector* acc, int tile, const FeatureBatch& rows) {
  for (int i = 0; i < rows.count; ++i) {
    Row w = weight_row(tp, rows.index[i]) + tile;
    for (int k = 0; k < TileRegisters; ++k) acc[k] = V::subtract_lanes(acc[k], V::load_lanes(w + VectorLanes * k));
  }
}

inline void add_rows(const TransformerParameters& tp, LaneVector* acc, int tile, const FeatureBatch& rows) {
  for (int i = 0; i < rows.count; ++i) {
    Row w = weight_row(tp, rows.index[i]) + tile;
    for (int k = 0; k < TileRegisters; ++k) acc[k] = V::add_lanes(acc[k], V::load_lanes(w + VectorLanes * k));
  }
}

void apply_changes(const TransformerParameters& tp, const std::int16_t* from, std::int16_t* next,
                   const FeatureBatch& removed1, const FeatureBatch& added1, std::int16_t* current,
                   const FeatureBatch& removed2, const FeatureBatch& added2) {
  for (int tile = 0; tile < TransformedSize; tile += TileLanes) {
    LaneVector acc[TileRegisters];
    for (int k = 0; k < TileRegisters; ++k) acc[k] = V::load_lanes(from + tile + VectorLanes * k);
    subtract_rows(tp, acc, tile, removed1);
    add_rows(tp, acc, tile, added1);
    for (int k = 0; k < TileRegisters; ++k) V::store_lanes(next + tile + VectorLanes * k, acc[k]);
    if (!current) continue;
    subtract_rows(tp, acc, tile, removed2);
    add_rows(tp, acc, tile, added2);
    for (int k = 0; k < TileRegisters; ++k) V::store_lanes(current + tile + VectorLanes * k, acc[k]);
  }
}

#else

void apply_changes(const TransformerParameters& tp, const std::int16_t* from, std::int16_t* next,
                   const FeatureBatch& removed1, const FeatureBatch& added1, std::int16_t* current,
                   const FeatureBatch& removed2, const FeatureBatch& added2) {
  apply_changes_scalar(tp, from, next, removed1, added1, current, removed2, added2);
}

#endif

// The features one move removed and added, seen from c. Kings are never
// features; a moving king of c never gets here (it forces a rebuild).
inline void collect_changes(const ChangedPieces& changed, Color c, Square king_sq, FeatureBatch& removed,
                            FeatureBatch& added) {
  for (int i = 0; i < changed.count; ++i) {
    Piece pc = changed.piece[i];
    if (type_of(pc) == King) continue;
    if (changed.from[i] != NoSquare) removed.push(halfkp_index(c, king_sq, pc, changed.from[i]));
    if (changed.to[i] != NoSquare) added.push(halfkp_index(c, king_sq, pc, changed.to[i]));
  }
}

}  // namespace

void rebuild_accumulator(Position& pos, Color c, const Network& net) {
  const TransformerParameters& tp = net.transformer();
  FeatureAccumulator& acc = pos.state()->accumulator;
  Square king_sq = pos.king_square(c);
  FeatureBatch active, none;
  Bitboard b = pos.pieces() & ~pos.pieces(King);
  while (b) {
    Square s = pop_lsb(b);
    active.push(halfkp_index(c, king_sq, pos.piece_on(s), s));
  }
  apply_changes(tp, tp.biases, acc.values[c], none, active, nullptr, none, none);
  acc.status[c] = UpToDate;
}

void sync_accumulator(Position& pos, Color c, const Network& net) {
  PositionState* const current = pos.state();
  if (current->accumulator.status[c] == UpToDate) return;
  if (current->accumulator.status[c] == NeedsRefresh) return rebuild_accumulator(pos, c, net);

  // Walk back to the newest state with valid sums, charging each state its
  // changes plus one, while that stays cheaper than a rebuild.
  const Piece own_king = make_piece(c, King);
  int gain = popcount(pos.pieces()) - 2;
  PositionState* s = current;
  PositionState* earlier;
  for (;;) {
    if (s->changed.piece[0] == own_king) return rebuild_accumulator(pos, c, net);
    gain -= s->changed.count + 1;
    if (gain < 0) return rebuild_accumulator(pos, c, net);
    earlier = s->previous;
    if (!earlier || earlier->accumulator.status[c] == NeedsRefresh) return rebuild_accumulator(pos, c, net);
    if (earlier->accumulator.status[c] == UpToDate) break;
    s = earlier;
  }

  PositionState* const next = s;
  const Square king_sq = pos.king_square(c);
  FeatureBatch removed1, added1, removed2, added2;
  collect_changes(next->changed, c, king_sq, removed1, added1);
  std::int16_t* current_values = nullptr;
  if (next != current) {
    for (PositionState* st = current; st != next; st = st->previous)
      collect_changes(st->changed, c, king_sq, removed2, added2);
    current_values = current->accumulator.values[c];
    current->accumulator.status[c] = UpToDate;
  }
  apply_changes(net.transformer(), earlier->accumulator.values[c], next->accumulator.values[c], removed1, added1,
                current_values, removed2, added2);
  next->accumulator.status[c] = UpToDate;
}

}  // namespace marvolt
