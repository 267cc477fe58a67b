// The page's reading of the engine's info lines and its score texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseInfo, scoreText, whiteShare } from "../../web/app/src/uci.js";

test("info lines are read into depth, line, score, WDL and moves", () => {
  const cases = [
    ["info depth 12 seldepth 17 multipv 2 score cp -23 wdl 50 800 150 nodes 130012 nps 1585512 tbhits 0 time 82 pv c7c5 g1f3",
      { depth: 12, seldepth: 17, multipv: 2, score: { cp: -23 }, wdl: [50, 800, 150], nodes: 130012, nps: 1585512,
        pv: ["c7c5", "g1f3"] }],
    ["info depth 20 score mate -3 upperbound nodes 5 pv e1e2",
      { depth: 20, multipv: 1, score: { mate: -3 }, bound: "upperbound", nodes: 5, pv: ["e1e2"] }],
  ];
  for (const [line, expected] of cases) assert.deepEqual(parseInfo(line), expected, line);
  // Lines without a move list, strings that look like one, and other output.
  for (const line of ["info depth 0 score cp 0", "info string depth 5 pv e2e4", "bestmove e2e4", "info currmove e2e4 depth 3"])
    assert.equal(parseInfo(line), null, line);
});

test("scores are shown from White's side", () => {
  const cases = [
    [{ cp: 50 }, true, "+0.50", 0.5],
    [{ cp: 50 }, false, "-0.50", 0.5],
    [{ cp: 0 }, true, "0.00", 0.5],
    [{ mate: 3 }, false, "#-3", 0],
    [{ mate: -2 }, false, "#2", 1],
  ];
  for (const [score, whiteToMove, text, share] of cases) {
    assert.equal(scoreText(score, whiteToMove), text);
    if (share === 0.5) assert.equal(whiteShare(score, whiteToMove) > 0.5, score.cp * (whiteToMove ? 1 : -1) > 0);
    else assert.equal(whiteShare(score, whiteToMove), share);
  }
});
