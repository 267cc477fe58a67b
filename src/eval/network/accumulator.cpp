// Bringing the accumulator of the current state up to date: walking back to
// the last state with valid sums and applying the recorded piece changes,
// or rebuilding from all pieces when the king moved or the walk would cost
// more than a rebuild.
#include "eval/network/accumulator.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "board/position.h"
#include "eval/network/parameters.h"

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
                                          std::int16_t* next, const FeatureBatch& removed1,
                                          const FeatureBatch& added1, std::int16_t* current,
                                          const FeatureBatch& removed2, const FeatureBatch& added2) {
  for (int j = 0; j < TransformedSize; ++j) next[j] = from[j];
  subtract_rows(tp, next, removed1);
  add_rows(tp, next, added1);
  if (!current) return;
  for (int j = 0; j < TransformedSize; ++j) current[j] = next[j];
  subtract_rows(tp, current, removed2);
  add_rows(tp, current, added2);
}

#if defined(__AVX2__)

// Lanes held in registers at once: 128 lanes in eight 256-bit registers
// leave the compiler room for the row operands.
constexpr int TileLanes = 128;
constexpr int TileRegisters = TileLanes / 16;

void apply_changes(const TransformerParameters& tp, const std::int16_t* from, std::int16_t* next,
                   const FeatureBatch& removed1, const FeatureBatch& added1, std::int16_t* current,
                   const FeatureBatch& removed2, const FeatureBatch& added2) {
  for (int tile = 0; tile < TransformedSize; tile += TileLanes) {
    __m256i acc[TileRegisters];
    for (int k = 0; k < TileRegisters; ++k)
      acc[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(from + tile + 16 * k));
    for (int i = 0; i < removed1.count; ++i) {
      Row w = weight_row(tp, removed1.index[i]) + tile;
      for (int k = 0; k < TileRegisters; ++k)
        acc[k] = _mm256_sub_epi16(acc[k], _mm256_load_si256(reinterpret_cast<const __m256i*>(w + 16 * k)));
    }
    for (int i = 0; i < added1.count; ++i) {
      Row w = weight_row(tp, added1.index[i]) + tile;
      for (int k = 0; k < TileRegisters; ++k)
        acc[k] = _mm256_add_epi16(acc[k], _mm256_load_si256(reinterpret_cast<const __m256i*>(w + 16 * k)));
    }
    for (int k = 0; k < TileRegisters; ++k)
      _mm256_store_si256(reinterpret_cast<__m256i*>(next + tile + 16 * k), acc[k]);
    if (!current) continue;
    for (int i = 0; i < removed2.count; ++i) {
      Row w = weight_row(tp, removed2.index[i]) + tile;
      for (int k = 0; k < TileRegisters; ++k)
        acc[k] = _mm256_sub_epi16(acc[k], _mm256_load_si256(reinterpret_cast<const __m256i*>(w + 16 * k)));
    }
    for (int i = 0; i < added2.count; ++i) {
      Row w = weight_row(tp, added2.index[i]) + tile;
      for (int k = 0; k < TileRegisters; ++k)
        acc[k] = _mm256_add_epi16(acc[k], _mm256_load_si256(reinterpret_cast<const __m256i*>(w + 16 * k)));
    }
    for (int k = 0; k < TileRegisters; ++k)
      _mm256_store_si256(reinterpret_cast<__m256i*>(current + tile + 16 * k), acc[k]);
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

void rebuild_accumulator(Position& pos, Color c) {
  const TransformerParameters& tp = *transformer_parameters();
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

void sync_accumulator(Position& pos, Color c) {
  PositionState* const current = pos.state();
  if (current->accumulator.status[c] == UpToDate) return;
  if (current->accumulator.status[c] == NeedsRefresh) return rebuild_accumulator(pos, c);

  // Walk back to the newest state with valid sums, charging each state its
  // changes plus one, while that stays cheaper than a rebuild.
  const Piece own_king = make_piece(c, King);
  int gain = popcount(pos.pieces()) - 2;
  PositionState* s = current;
  PositionState* earlier;
  for (;;) {
    if (s->changed.piece[0] == own_king) return rebuild_accumulator(pos, c);
    gain -= s->changed.count + 1;
    if (gain < 0) return rebuild_accumulator(pos, c);
    earlier = s->previous;
    if (!earlier || earlier->accumulator.status[c] == NeedsRefresh) return rebuild_accumulator(pos, c);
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
  apply_changes(*transformer_parameters(), earlier->accumulator.values[c], next->accumulator.values[c], removed1,
                added1, current_values, removed2, added2);
  next->accumulator.status[c] = UpToDate;
}

}  // namespace marvolt
