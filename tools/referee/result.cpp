/*
 * Names endings and faults, and builds the results of finished games. Ending::name and
 * Ending::from_name use the same names, so an ending written into a record can be read back, and
 * the GameResult builders start their detail text with that name.
 */
#include "referee/result.h"

namespace marvolt::referee {

namespace {

// Indexed by the FaultKind value, as is the table of plurals below: both must keep the order of
// the enum.
constexpr std::string_view FaultNames[FaultKindCount] = {"illegal move", "time forfeit", "crash", "hang", "protocol"};
constexpr std::string_view FaultCountNames[FaultKindCount] = {"illegal moves", "time forfeits", "crashes", "hangs",
                                                              "protocol faults"};
constexpr std::string_view PlyLimitName = "adjudicated draw";
// The rule endings from_name can recognise; one left out here would still be written by name() but
// not read back.
constexpr Termination RuleEndings[] = {Termination::Checkmate, Termination::Stalemate,
                                       Termination::InsufficientMaterial, Termination::FiftyMoveRule,
                                       Termination::ThreefoldRepetition};

}  // namespace

std::string_view fault_name(FaultKind k) { return FaultNames[int(k)]; }
std::string_view fault_count_name(FaultKind k) { return FaultCountNames[int(k)]; }

std::string Ending::name() const {
  switch (kind) {
    case Kind::Rules: return std::string(termination_name(termination));
    case Kind::PlyLimit: return std::string(PlyLimitName);
    case Kind::Fault: return std::string(fault_name(fault));
  }
  return "";
}

std::optional<Ending> Ending::from_name(std::string_view name) {
  if (name == PlyLimitName) return ply_limit();
  for (Termination t : RuleEndings)
    if (name == termination_name(t)) return by_rules(t);
  for (FaultKind k : AllFaultKinds)
    if (name == fault_name(k)) return by_fault(k);
  return std::nullopt;
}

GameResult GameResult::by_rules(Termination t, Color side_to_move) {
  GameResult r;
  r.outcome = outcome_of(t, side_to_move);
  r.ending = Ending::by_rules(t);
  r.detail = r.ending.name();
  return r;
}

// The outcome stays at its default, a draw.
GameResult GameResult::ply_limit(int plies) {
  GameResult r;
  r.ending = Ending::ply_limit();
  r.detail = r.ending.name() + " after " + std::to_string(plies) + " plies";
  return r;
}

// A time forfeit by White gives BlackWins and a detail that starts "time forfeit by White: ".
GameResult GameResult::lost_by(Color loser, FaultKind kind, const std::string& detail) {
  GameResult r;
  r.outcome = loser == White ? Outcome::BlackWins : Outcome::WhiteWins;
  r.ending = Ending::by_fault(kind);
  r.detail = std::string(fault_name(kind)) + " by " + (loser == White ? "White" : "Black") + ": " + detail;
  return r;
}

int first_engine_half_points(Outcome o, bool first_white) { return 1 + result_for(o, first_white ? White : Black); }

}  // namespace marvolt::referee
