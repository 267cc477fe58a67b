// The end of a game by the rules of chess alone: checkmate, stalemate, a
// dead position the program can recognise cheaply, the fifty-move rule and
// threefold repetition, each with its name; and a game's result, the one
// type of it that the referee, the data generator and the game files share.
// Adjudication, clocks and faults are the business of whoever runs the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "board/types.h"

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

// A game's result, from White's side; None while the game goes on.
enum class Outcome : std::uint8_t { None, WhiteWins, Draw, BlackWins };

// The result of the rules' end t with `side_to_move` to move: checkmate
// loses for the side to move, every other end is a draw.
Outcome outcome_of(Termination t, Color side_to_move);

// The side's share: 1 won, 0 drawn (or going on), -1 lost.
int result_for(Outcome o, Color c);
// The finished game in which side c's share is `result` (1, 0 or -1).
Outcome outcome_from_share(int result, Color c);

// "1-0", "1/2-1/2", "0-1", as PGN writes them; "*" for None.
std::string_view result_text(Outcome o);
// The result of a finished game from its text; none for "*" and any other
// text.
std::optional<Outcome> outcome_from_text(std::string_view text);

}  // namespace marvolt
