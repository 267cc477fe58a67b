/*
 * Prints one evaluation as a table, in pawns. evaluation_trace rebuilds the position on the given
 * context, lets classical_evaluation fill a TraceScores, and turns each term into a line through
 * row and score_text. Below the table come the classical, network and final values, each turned
 * from the side to move to White's view.
 */
#include "eval/trace.h"

#include <cstdio>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/context.h"
#include "eval/evaluate.h"
#include "eval/network/accumulator.h"
#include "eval/network/layers.h"

namespace marvolt {

namespace {

// Pawns, two decimals, no plus sign; wider numbers take more room.
std::string pawns_text(Value v, int width) {
  char buf[32];
  // Middlegame figures too are divided by the endgame pawn value, so both columns share one scale.
  std::snprintf(buf, sizeof buf, "%*.2f", width, double(v) / PawnValueEg);
  return buf;
}

std::string score_text(PhaseScore s) { return pawns_text(mg_part(s), 5) + " " + pawns_text(eg_part(s), 5); }

std::string row(const char* label, const TraceScores& t, int term, bool totals_only) {
  PhaseScore w = t.scores[term][White], b = t.scores[term][Black];
  std::string out = label;
  // The dashes fill the 11 characters that two numbers of width 5 and a blank take, which keeps
  // the columns aligned.
  if (totals_only) out += std::string(" ----  ----") + " | " + " ----  ----";
  else out += score_text(w) + " | " + score_text(b);
  return out + " | " + score_text(w - b) + "\n";
}

}  // namespace

std::string evaluation_trace(const Position& current, EvalContext& context, bool chess960) {
  Position pos;
  PositionState st;
  pos.set_from_fen(current.to_fen(), chess960, &st, &context);

  std::string out = "\n";
  // Leaves before the context's contempt is changed and before an evaluation runs.
  if (pos.checkers()) return out + "Final evaluation: none (in check)";

  context.contempt = ZeroScore;
  TraceScores t;
  Value v = classical_evaluation(pos, context.material_cache, context.pawn_cache, ZeroScore, &t);
  // The value is for the side to move: -0.50 with Black to move is printed as 0.50.
  Value classical_white = pos.side_to_move() == White ? v : -v;

  out +=
      "     Term    |    White    |    Black    |    Total   \n"
      "             |   MG    EG  |   MG    EG  |   MG    EG \n"
      " ------------+-------------+-------------+------------\n";
  out += row("    Material | ", t, TraceMaterial, true);
  out += row("   Imbalance | ", t, TraceImbalance, true);
  // Piece types and Trace terms index the same scores array.
  out += row("       Pawns | ", t, Pawn, false);
  out += row("     Knights | ", t, Knight, false);
  out += row("     Bishops | ", t, Bishop, false);
  out += row("       Rooks | ", t, Rook, false);
  out += row("      Queens | ", t, Queen, false);
  out += row("    Mobility | ", t, TraceMobility, false);
  out += row(" King safety | ", t, King, false);
  out += row("     Threats | ", t, TraceThreats, false);
  out += row("      Passed | ", t, TracePassed, false);
  out += row("       Space | ", t, TraceSpace, false);
  out += row("    Winnable | ", t, TraceWinnable, true);
  out += " ------------+-------------+-------------+------------\n";
  out += row("       Total | ", t, TraceTotal, true);

  out += "\nClassical evaluation: " + pawns_text(classical_white, 0) + " (white side)\n";
  if (const Network* net = context.network()) {
    Value network_white = network_score(pos, *net);
    if (pos.side_to_move() == Black) network_white = -network_white;
    out += "\nNNUE evaluation:      " + pawns_text(network_white, 0) + " (white side)\n";
  }
  // Computed afresh by evaluate, not combined from the two values above.
  Value final_value = evaluate(pos);
  if (pos.side_to_move() == Black) final_value = -final_value;
  out += "\nFinal evaluation:     " + pawns_text(final_value, 0) + " (white side)\n";
  return out;
}

}  // namespace marvolt
