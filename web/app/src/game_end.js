// The end of a game by the rules, in the engine's order and with its names
// (src/board/game_end.h): checkmate and stalemate first, then a dead
// position, the fifty-move rule and threefold repetition. tests/web holds it
// against the table the board's test reads (tests/data/game_end_cases.txt).

// { result: "1-0" | "0-1" | "1/2-1/2", reason: "checkmate" | ... } for a
// chess.js game, or null while it goes on.
export function gameEnd(chess) {
  const draw = (reason) => ({ result: "1/2-1/2", reason });
  if (chess.isCheckmate()) return { result: chess.turn() === "w" ? "0-1" : "1-0", reason: "checkmate" };
  if (chess.isStalemate()) return draw("stalemate");
  if (chess.isInsufficientMaterial()) return draw("insufficient material");
  if (chess.isDrawByFiftyMoves()) return draw("fifty-move rule");
  if (chess.isThreefoldRepetition()) return draw("threefold repetition");
  return null;
}

const drawTexts = {
  stalemate: "Draw by stalemate",
  "insufficient material": "Draw: insufficient material",
  "fifty-move rule": "Draw by the fifty-move rule",
  "threefold repetition": "Draw by repetition",
};

// What the page shows for an end: "White wins by checkmate", "Draw by stalemate", ...
export function gameEndText(end) {
  if (end.reason === "checkmate") return `${end.result === "1-0" ? "White" : "Black"} wins by checkmate`;
  return drawTexts[end.reason];
}
