/*
 * Solves king and pawn against king by working backwards from settled placements. Each placement
 * gets an index and a first verdict; passes over the whole table then settle the undecided ones
 * from their successors until nothing changes. Only the wins are kept, one bit each. Probes
 * trigger the solving themselves, and the table is read-only afterwards.
 */
#include "eval/kpk.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "board/bitboard.h"

namespace marvolt {

namespace {

std::uint64_t KpkBitbase[KpkIndexCount / 64];

// Results while solving; bit flags so that the results of all successors can
// be merged with a bitwise or.
enum : std::uint8_t { Invalid = 0, Undecided = 1, Draw = 2, Win = 4 };

// Bits 0-5 hold wk, 6-11 bk, 12 the side to move, 13-14 the file and the rest the rank counted
// down from the seventh. The pawn must be on files a-d and ranks 2-7; the largest index is then
// 196607. decode must mirror any change.
constexpr int kpk_index(Color stm, Square wk, Square bk, Square p) {
  return wk + 64 * bk + 4096 * stm + 8192 * file_of(p) + 32768 * (6 - rank_of(p));
}

struct Placement {
  Color stm;
  Square wk, bk, p;
};

constexpr Placement decode(int idx) {
  return {Color((idx >> 12) & 1), Square(idx & 63), Square((idx >> 6) & 63),
          make_square((idx >> 13) & 3, 6 - (idx >> 15))};
}

std::uint8_t classify_initially(const Placement& x) {
  if (x.wk == x.p || x.bk == x.p || distance(x.wk, x.bk) <= 1) return Invalid;
  if (x.stm == White) {
    // With White to move the black king cannot stand in check.
    if (pawn_attacks(White, x.p) & square_bb(x.bk)) return Invalid;
    // The pawn promotes next move and wins unless the black king can take the new queen.
    Square q = x.p + North;
    if (rank_of(x.p) == 6 && x.wk != q && (distance(x.bk, q) > 1 || distance(x.wk, q) == 1)) return Win;
    return Undecided;
  }
  Bitboard safe = pseudo_attacks(King, x.bk) & ~(pawn_attacks(White, x.p) | pseudo_attacks(King, x.wk));
  if (!safe) return Draw;
  if (distance(x.bk, x.p) == 1 && distance(x.wk, x.p) > 1) return Draw;
  return Undecided;
}

// The result implied by the successors, or Undecided while they are open.
std::uint8_t classify_from_successors(const std::vector<std::uint8_t>& db, const Placement& x) {
  std::uint8_t r = Invalid;
  if (x.stm == White) {
    for (Bitboard b = pseudo_attacks(King, x.wk); b;) r |= db[kpk_index(Black, pop_lsb(b), x.bk, x.p)];
    if (rank_of(x.p) < 6) {
      r |= db[kpk_index(Black, x.wk, x.bk, x.p + North)];
      if (rank_of(x.p) == 1 && x.wk != x.p + North && x.bk != x.p + North)
        r |= db[kpk_index(Black, x.wk, x.bk, x.p + 2 * North)];
    }
    return (r & Win) ? Win : (r & Undecided) ? Undecided : Draw;
  }
  for (Bitboard b = pseudo_attacks(King, x.bk); b;) r |= db[kpk_index(White, x.wk, pop_lsb(b), x.p)];
  // Illegal moves lead to Invalid, which is zero and drops out of the merge. Black without a legal
  // move would come out as Win here, but classify_initially has already made that a Draw.
  return (r & Draw) ? Draw : (r & Undecided) ? Undecided : Win;
}

void solve() {
  std::vector<std::uint8_t> db(KpkIndexCount);
  for (int i = 0; i < KpkIndexCount; ++i) db[i] = classify_initially(decode(i));

  // Results written earlier in a pass are visible later in the same pass.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < KpkIndexCount; ++i) {
      if (db[i] != Undecided) continue;
      std::uint8_t r = classify_from_successors(db, decode(i));
      if (r != Undecided) {
        db[i] = r;
        changed = true;
      }
    }
  }

  // Placements still undecided offer White no forced win, so they stay clear like draws.
  for (auto& word : KpkBitbase) word = 0;
  for (int i = 0; i < KpkIndexCount; ++i)
    if (db[i] == Win) KpkBitbase[i / 64] |= std::uint64_t(1) << (i % 64);
}

std::once_flag solve_once;
std::atomic<bool> solved{false};

}  // namespace

void init_kpk_bitbase() {
  // The acquire pairs with the release below, so a thread that sees the flag also sees the
  // finished table.
  if (solved.load(std::memory_order_acquire)) return;
  std::call_once(solve_once, [] {
    solve();
    solved.store(true, std::memory_order_release);
  });
}

bool probe_kpk(Square wk, Square p, Square bk, Color stm) {
  init_kpk_bitbase();
  int idx = kpk_index(stm, wk, bk, p);
  return (KpkBitbase[idx / 64] >> (idx % 64)) & 1;
}

int kpk_win_count() {
  init_kpk_bitbase();
  int n = 0;
  for (auto word : KpkBitbase) n += popcount(word);
  return n;
}

}  // namespace marvolt
