// Shared pieces of the evaluation tests: a context whose caches the positions
// use, and positions set up from FEN that own their state record.
#pragma once

#include <memory>
#include <string>

#include "board/position.h"
#include "eval/context.h"

namespace marvolt::test {

// One context for the whole program: its caches are large.
inline EvalContext& eval_thread() {
  static EvalContext thread;
  return thread;
}

struct TestPosition {
  Position pos;
  PositionState st;
  explicit TestPosition(const std::string& fen, bool chess960 = false) {
    pos.set_from_fen(fen, chess960, &st, &eval_thread());
  }
};

// A position whose strong side's scale factor is known.
struct ScaleCase {
  const char* what;
  const char* fen;
  Color strong;
  int expected;
};

}  // namespace marvolt::test
