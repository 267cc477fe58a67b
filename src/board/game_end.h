// The end of a game by the rules of chess alone: checkmate, stalemate, a
// dead position the program can recognise cheaply, the fifty-move rule and
// threefold repetition, each with its name. Adjudication, clocks and faults
// are the business of whoever runs the game.
#pragma once

#include <cstdint>
#include <string_view>

namespace marvolt {

class Position;

enum class Termination : std::uint8_t {
  None,  // the game goes on
  Checkmate,
  Stalemate,
  InsufficientMaterial,
  FiftyMoveRule,
  ThreefoldRepetition,
};

// No sequence of legal moves can mate: bare kings, a single minor piece, or
// bishops only (of either side, any number) all on squares of one colour.
// Two knights, or a knight against a bishop, can still mate with help.
bool insufficient_material(const Position& pos);

// The rule that ends the game in this position, or Termination::None.
// Checkmate and stalemate come first: a mate on the hundredth ply stands.
// Repetition needs the position's state records back to the last
// irreversible move.
Termination game_end(const Position& pos);

// Checkmate is the only decisive end, lost for the side to move.
constexpr bool decisive(Termination t) { return t == Termination::Checkmate; }

// "checkmate", "fifty-move rule", ...; "" for None.
std::string_view termination_name(Termination t);

}  // namespace marvolt
