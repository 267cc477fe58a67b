// How a refereed game ended, as one type that the game loop fills in and
// the tally, the PGN writer, pgn_check and the summary for the cluster
// driver read: the result, and the reason (a rule of the board, the
// referee's ply limit, or the fault of the engine that lost), with the
// engines' faults by kind.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/game_end.h"
#include "board/types.h"

namespace marvolt::referee {

// What an engine can do wrong. Every one is counted, and makes the
// referee's exit status 1; the first four also lose the game, and so does
// the protocol fault of output that cannot be read (an overlong line).
enum class FaultKind : std::uint8_t { IllegalMove, TimeForfeit, Crash, Hang, Protocol };
constexpr int FaultKindCount = 5;
constexpr std::array<FaultKind, FaultKindCount> AllFaultKinds = {
    FaultKind::IllegalMove, FaultKind::TimeForfeit, FaultKind::Crash, FaultKind::Hang, FaultKind::Protocol};

// "illegal move", ...: one fault.
std::string_view fault_name(FaultKind k);
// "illegal moves", "crashes", "protocol faults", ...: the report's counts,
// and the keys of the summary's.
std::string_view fault_count_name(FaultKind k);

struct Fault {
  int engine;  // 0 the first, 1 the second
  FaultKind kind;
  std::string detail;
};

// Why the game ended.
struct Ending {
  enum class Kind : std::uint8_t { Rules, PlyLimit, Fault };
  Kind kind = Kind::PlyLimit;
  Termination termination = Termination::None;  // for Rules
  FaultKind fault = FaultKind::Crash;           // for Fault

  static Ending by_rules(Termination t) { return {Kind::Rules, t, FaultKind::Crash}; }
  static Ending ply_limit() { return {Kind::PlyLimit, Termination::None, FaultKind::Crash}; }
  static Ending by_fault(FaultKind k) { return {Kind::Fault, Termination::None, k}; }

  // "checkmate", "adjudicated draw", "time forfeit", ...: the report's
  // categories and the PGN's Termination tag.
  std::string name() const;
  // The ending a name stands for; none for a name the referee does not write.
  static std::optional<Ending> from_name(std::string_view name);
  bool operator==(const Ending&) const = default;
};

// The game's result is the board's Outcome (board/game_end.h), never None
// once the game is over.
struct GameResult {
  Outcome outcome = Outcome::Draw;
  Ending ending;
  std::string detail;  // for the PGN's closing comment and the log

  // The rules ended the game in this position (not Termination::None).
  static GameResult by_rules(Termination t, Color side_to_move);
  static GameResult ply_limit(int plies);
  // The engine playing `loser` lost by the fault.
  static GameResult lost_by(Color loser, FaultKind kind, const std::string& detail);
};

// Half points of the first engine: 2 a win, 1 a draw, 0 a loss.
int first_engine_half_points(Outcome o, bool first_white);

}  // namespace marvolt::referee
