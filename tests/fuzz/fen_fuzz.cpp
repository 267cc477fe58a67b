// libFuzzer target for FEN set-up. Any text must set up without a crash, in
// standard and Chess960 mode. A text that fen_problem accepts must give a
// position the engine can work with: its FEN reads back to the same FEN and
// key, flipping it twice gives the same key, every legal move made and taken
// back keeps the incremental key equal to the one set up from scratch, and
// both evaluations and the trace run on it and its successors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/classical.h"
#include "eval/context.h"
#include "eval/endgame.h"
#include "eval/kpk.h"
#include "eval/network/layers.h"
#include "eval/network/loader.h"
#include "eval/network/parameters.h"
#include "eval/trace.h"

using namespace marvolt;

namespace {

void require(bool ok, const char* what, const std::string& fen) {
  if (ok) return;
  std::fprintf(stderr, "fen_fuzz: %s for \"%s\"\n", what, fen.c_str());
  std::abort();
}

HashKey key_from_scratch(const Position& pos) {
  PositionState st;
  Position copy;
  return copy.set_from_fen(pos.to_fen(), pos.chess960(), &st, nullptr).key();
}

NetworkPtr network;

void evaluate_both(Position& pos) {
  classical_evaluation(pos);
  network_score(pos, *network);
}

void check_usable(const std::string& text, bool chess960) {
  static EvalContext thread;
  thread.set_network(network.get());
  PositionState st;
  Position pos;
  pos.set_from_fen(text, chess960, &st, &thread);
  const std::string fen = pos.to_fen();

  PositionState again_st;
  Position again;
  again.set_from_fen(fen, chess960, &again_st, nullptr);
  require(again.to_fen() == fen, "FEN does not read back", text);
  require(again.key() == pos.key(), "key differs after reading the FEN back", text);

  PositionState flip_st;
  Position flipped;
  flipped.set_from_fen(fen, chess960, &flip_st, nullptr);
  flipped.flip();
  flipped.flip();
  require(flipped.key() == pos.key(), "flipping twice changes the key", text);

  evaluate_both(pos);
  evaluation_trace(pos, thread, chess960);
  for (const ScoredMove& sm : LegalMoveList(pos)) {
    PositionState next;
    const bool check = pos.move_gives_check(sm.move);
    pos.play_move(sm.move, next, check);
    require(pos.key() == key_from_scratch(pos), "incremental key differs", text);
    require(check == (pos.checkers() != 0), "gives-check disagrees with the checkers", text);
    evaluate_both(pos);
    pos.take_back(sm.move);
    require(pos.key() == again.key() && pos.to_fen() == fen, "taking back does not restore", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  init_board_tables();
  init_kpk_bitbase();
  init_endgames();
  network = builtin_network();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool chess960 : {false, true}) {
    PositionState st;
    Position pos;
    pos.set_from_fen(text, chess960, &st, nullptr);
    pos.to_fen();
    if (fen_problem(text, chess960).empty()) check_usable(text, chess960);
  }
  return 0;
}
