// Bringing the accumulator of the current state up to date: walking back to
// the last state with valid sums and applying the recorded piece changes,
// or rebuilding from all pieces when the king moved or the walk would cost
// more than a rebuild.
#include "eval/network/accumulator.h"

#include "board/position.h"
#include "eval/network/parameters.h"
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

#if defined(__AVX2__) || defined(__SSE4_1__) || defined(__ARM_NEON) || defined(__wasm_simd128__)

// The vector registers of the build: 16-bit lanes, loads, stores, adds and
// subtractions that wrap around like the scalar ones. TileRegisters
// registers hold a tile of lanes while every row of the update is applied,
// leaving the compiler room for the row operands.
#if defined(MARVOLT_AVX512BW)
using LaneVector = __m512i;
constexpr int VectorLanes = 32;
constexpr int TileRegisters = 8;  // all 256 lanes, of 32 registers
inline LaneVector load_lanes(const std::int16_t* p) { return _mm512_loadu_si512(p); }
inline void store_lanes(std::int16_t* p, LaneVector v) { _mm512_storeu_si512(p, v); }
inline LaneVector add_lanes(LaneVector a, LaneVector b) { return _mm512_add_epi16(a, b); }
inline LaneVector subtract_lanes(LaneVector a, LaneVector b) { return _mm512_sub_epi16(a, b); }
#elif defined(__AVX2__)
using LaneVector = __m256i;
constexpr int VectorLanes = 16;
constexpr int TileRegisters = 8;  // 128 lanes, of 16 registers
inline LaneVector load_lanes(const std::int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store_lanes(std::int16_t* p, LaneVector v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
inline LaneVector add_lanes(LaneVector a, LaneVector b) { return _mm256_add_epi16(a, b); }
inline LaneVector subtract_lanes(LaneVector a, LaneVector b) { return _mm256_sub_epi16(a, b); }
#elif defined(__SSE4_1__)
using LaneVector = __m128i;
constexpr int VectorLanes = 8;
constexpr int TileRegisters = 8;  // 64 lanes, of 16 registers
inline LaneVector load_lanes(const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store_lanes(std::int16_t* p, LaneVector v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
inline LaneVector add_lanes(LaneVector a, LaneVector b) { return _mm_add_epi16(a, b); }
inline LaneVector subtract_lanes(LaneVector a, LaneVector b) { return _mm_sub_epi16(a, b); }
#elif defined(__wasm_simd128__)
using LaneVector = v128_t;
constexpr int VectorLanes = 8;
constexpr int TileRegisters = 8;  // 64 lanes: the engines map them onto 16 registers
inline LaneVector load_lanes(const std::int16_t* p) { return wasm_v128_load(p); }
inline void store_lanes(std::int16_t* p, LaneVector v) { wasm_v128_store(p, v); }
inline LaneVector add_lanes(LaneVector a, LaneVector b) { return wasm_i16x8_add(a, b); }
inline LaneVector subtract_lanes(LaneVector a, LaneVector b) { return wasm_i16x8_sub(a, b); }
#else
using LaneVector = int16x8_t;
constexpr int VectorLanes = 8;
constexpr int TileRegisters = 16;  // 128 lanes, of 32 registers
inline LaneVector load_lanes(const std::int16_t* p) { return vld1q_s16(p); }
inline void store_lanes(std::int16_t* p, LaneVector v) { vst1q_s16(p, v); }
inline LaneVector add_lanes(LaneVector a, LaneVector b) { return vaddq_s16(a, b); }
inline LaneVector subtract_lanes(LaneVector a, LaneVector b) { return vsubq_s16(a, b); }
#endif

constexpr int TileLanes = TileRegisters * VectorLanes;
static_assert(TransformedSize % TileLanes == 0);

inline void subtract_rows(const TransformerParameters& tp, LaneVector* acc, int tile, const FeatureBatch& rows) {
  for (int i = 0; i < rows.count; ++i) {
    Row w = weight_row(tp, rows.index[i]) + tile;
    for (int k = 0; k < TileRegisters; ++k) acc[k] = subtract_lanes(acc[k], load_lanes(w + VectorLanes * k));
  }
}

inline void add_rows(const TransformerParameters& tp, LaneVector* acc, int tile, const FeatureBatch& rows) {
  for (int i = 0; i < rows.count; ++i) {
    Row w = weight_row(tp, rows.index[i]) + tile;
    for (int k = 0; k < TileRegisters; ++k) acc[k] = add_lanes(acc[k], load_lanes(w + VectorLanes * k));
  }
}

void apply_changes(const TransformerParameters& tp, const std::int16_t* from, std::int16_t* next,
                   const FeatureBatch& removed1, const FeatureBatch& added1, std::int16_t* current,
                   const FeatureBatch& removed2, const FeatureBatch& added2) {
  for (int tile = 0; tile < TransformedSize; tile += TileLanes) {
    LaneVector acc[TileRegisters];
    for (int k = 0; k < TileRegisters; ++k) acc[k] = load_lanes(from + tile + VectorLanes * k);
    subtract_rows(tp, acc, tile, removed1);
    add_rows(tp, acc, tile, added1);
    for (int k = 0; k < TileRegisters; ++k) store_lanes(next + tile + VectorLanes * k, acc[k]);
    if (!current) continue;
    subtract_rows(tp, acc, tile, removed2);
    add_rows(tp, acc, tile, added2);
    for (int k = 0; k < TileRegisters; ++k) store_lanes(current + tile + VectorLanes * k, acc[k]);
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
