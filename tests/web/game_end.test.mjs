// The page's end of a game (web/app/src/game_end.js over chess.js) against
// the table the board's own test reads: the same result and reason for
// every case, where several rules hold in the board's order.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { root } from "./support.mjs";
import { gameEnd, gameEndText } from "../../web/app/src/game_end.js";

// chess.js as the page has it, from web/app's packages.
function pageChess() {
  try {
    return createRequire(join(root, "web/app/package.json"))("chess.js").Chess;
  } catch (error) {
    throw new Error(`the page's chess.js is missing: run npm ci in web/app (${error.message})`);
  }
}
const Chess = pageChess();

function cases() {
  return readFileSync(join(root, "tests/data/game_end_cases.txt"), "utf8")
    .split("\n")
    .filter((line) => line.trim() && !line.startsWith("#"))
    .map((line) => {
      const fields = line.split(";").map((field) => field.trim());
      assert.equal(fields.length, 4, line);
      const [fen, moves, result, reason] = fields;
      return { line, fen, moves: moves.split(/\s+/).filter(Boolean), result, reason };
    });
}

test("every case of the table ends as the board says", () => {
  const table = cases();
  assert.ok(table.length > 0);
  for (const c of table) {
    const chess = new Chess(c.fen);
    for (const uci of c.moves) chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
    const end = gameEnd(chess);
    assert.deepEqual(end ? [end.result, end.reason] : ["*", "-"], [c.result, c.reason], c.line);
  }
});

test("the page's words for each end", () => {
  const cases = [
    [{ result: "1-0", reason: "checkmate" }, "White wins by checkmate"],
    [{ result: "0-1", reason: "checkmate" }, "Black wins by checkmate"],
    [{ result: "1/2-1/2", reason: "stalemate" }, "Draw by stalemate"],
    [{ result: "1/2-1/2", reason: "insufficient material" }, "Draw: insufficient material"],
    [{ result: "1/2-1/2", reason: "fifty-move rule" }, "Draw by the fifty-move rule"],
    [{ result: "1/2-1/2", reason: "threefold repetition" }, "Draw by repetition"],
  ];
  for (const [end, text] of cases) assert.equal(gameEndText(end), text, end.reason);
});
