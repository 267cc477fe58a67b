// The page's logic outside a browser: the game record (moves, navigation,
// take-back, FEN and PGN), lines with move numbers, finished positions,
// the timing of a game, the evaluation graph's geometry, and the engine
// link's watch over a fake engine that dies in each way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { EngineEnded, EngineLink } from "../../web/app/src/engine.js";
import { graphPoints, plyAt } from "../../web/app/src/graph.js";
import { Clocks, clockText, parseMode } from "../../web/app/src/clock.js";
import { GameRecord, numberedLine, resultOf } from "../../web/app/src/record.js";

test("a game record plays, steps, takes back and replaces the rest of a line", () => {
  const record = new GameRecord();
  for (const san of ["e4", "e5", "Nf3", "Nc6"]) assert.ok(record.play(san), san);
  assert.equal(record.play("Ke3"), null, "an illegal move");
  assert.equal(record.positionCommand(), "position startpos moves e2e4 e7e5 g1f3 b8c6");
  record.goTo(2);
  assert.equal(record.positionCommand(), "position startpos moves e2e4 e7e5");
  assert.equal(record.play("Nf3").san, "Nf3", "the next move of the record");
  assert.equal(record.length, 4, "is followed, not replaced");
  record.goTo(2);
  record.evals = [{ cp: 20 }, { cp: 30 }, { cp: 25 }, { cp: 40 }, { cp: 35 }];
  record.play("Bc4");
  assert.deepEqual(record.moves.map((m) => m.san), ["e4", "e5", "Bc4"], "another move replaces the rest");
  assert.equal(record.evals.length, 3, "and its evaluations");
  assert.equal(record.undo().san, "Bc4");
  assert.equal(record.ply, 2);
  assert.equal(record.goTo(99), 2);
  assert.equal(record.goTo(-1), 0);
  // Promotion: the piece chosen.
  const promoting = new GameRecord("8/P7/8/8/8/8/k7/4K3 w - - 0 1");
  assert.equal(promoting.play({ from: "a7", to: "a8", promotion: "n" }).san, "a8=N");
  assert.equal(promoting.positionCommand(), "position fen 8/P7/8/8/8/8/k7/4K3 w - - 0 1 moves a7a8n");
});

test("FEN and PGN in and out", () => {
  const pgn = '[Event "Club"]\n[White "A"]\n[Black "B"]\n\n1. e4 c5 2. Nf3 d6 3. d4 cxd4 *';
  const record = GameRecord.fromText(pgn);
  assert.equal(record.length, 6);
  assert.equal(record.ply, 6);
  assert.equal(record.headers.White, "A");
  const again = GameRecord.fromText(record.pgn());
  assert.deepEqual(again.moves.map((m) => m.uci), record.moves.map((m) => m.uci));
  assert.match(record.pgn({ Result: "*" }), /\[Event "Club"\][\s\S]*1\. e4 c5 2\. Nf3 d6 3\. d4 cxd4/);
  const fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  const fromFen = GameRecord.fromText(fen);
  assert.equal(fromFen.fenAt(), fen);
  fromFen.play("Bb5");
  assert.match(fromFen.pgn(), /\[FEN "r1bqkbnr[^"]*"\][\s\S]*3\. Bb5/);
  assert.equal(GameRecord.fromText("").fenAt(), new GameRecord().fenAt());
  assert.throws(() => GameRecord.fromText("1. e4 e5 2. Ke3"));
});

test("lines get move numbers from the position's move number and side", () => {
  const start = new GameRecord().fenAt();
  assert.equal(numberedLine(start, ["e2e4", "e7e5", "g1f3"]), "1. e4 e5 2. Nf3");
  const black = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  assert.equal(numberedLine(black, ["c7c5", "g1f3", "d7d6"]), "1... c5 2. Nf3 d6");
  assert.equal(numberedLine(start, ["e2e4", "e2e4"]), "1. e4", "stops at a move that is not legal");
});

test("finished positions have a result for each way a game ends", () => {
  const cases = [
    ["rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", "Checkmate: Black wins", 0],
    ["7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "Stalemate: a draw", 0.5],
    ["8/8/4k3/8/8/3K4/8/8 w - - 0 1", "A draw: neither side can mate", 0.5],
    ["6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", null, null],
  ];
  for (const [fen, text, white] of cases) {
    const result = resultOf(GameRecord.fromText(fen).chessAt());
    assert.deepEqual(result && [result.text, result.white], text && [text, white], fen);
  }
  const mate = GameRecord.fromText("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
  mate.play("Rd8#");
  assert.equal(resultOf(mate.chessAt()).text, "Checkmate: White wins");
});

test("a time a move or clocks with an increment", () => {
  assert.deepEqual(parseMode("move:3"), { kind: "move", seconds: 3 });
  assert.deepEqual(parseMode("clock:5+2"), { kind: "clock", minutes: 5, increment: 2 });
  let now = 0;
  const casual = new Clocks(parseMode("move:2"), () => now);
  assert.equal(casual.goCommand(), "go movetime 2000");
  assert.equal(casual.timed, false);
  const clocks = new Clocks(parseMode("clock:1+2"), () => now);
  clocks.start("w");
  now = 10000;
  assert.equal(clocks.remaining("w"), 50000);
  clocks.start("b");
  assert.equal(clocks.remaining("w"), 52000, "the increment after the move");
  now = 20000;
  assert.equal(clocks.goCommand(), "go wtime 52000 btime 50000 winc 2000 binc 2000");
  now = 80000;
  assert.equal(clocks.flagged(), "b");
  clocks.stop();
  assert.equal(clocks.running, null);
  assert.deepEqual([clockText(300000), clockText(61000), clockText(5250), clockText(-5)], ["5:00", "1:01", "0:05.3", "0:00"]);
});

test("the graph puts each known evaluation at its ply and a click at the nearest ply", () => {
  assert.deepEqual(graphPoints([0.5, undefined, 1, 0], 4, 100, 50), [[0, 25], [50, 0], [75, 50]]);
  assert.deepEqual(graphPoints([0.5], 0, 100, 50), [[0, 25]]);
  assert.deepEqual([plyAt(0, 10, 100), plyAt(14, 10, 100), plyAt(16, 10, 100), plyAt(120, 10, 100), plyAt(5, 0, 100)],
    [0, 1, 2, 10, 0]);
});

// A fake package engine: answers uci and isready (unless told to hang),
// a "go" with a bestmove, and ends on demand.
function fakeEngine(log, { hang = false } = {}) {
  const listeners = new Set();
  let end;
  const engine = {
    ended: false,
    exitReason: "",
    ready: Promise.resolve({ threads: true, reason: "" }),
    exited: new Promise((resolve) => (end = resolve)),
    addListener(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    waitFor(prefix) {
      return new Promise((resolve) => {
        const remove = engine.addListener((line) => line.startsWith(prefix) && (remove(), resolve(line)));
      });
    },
    send(text) {
      for (const line of text.split("\n")) {
        log.push(line);
        const say = (out) => queueMicrotask(() => listeners.forEach((fn) => fn(out)));
        if (line === "uci") say("uciok");
        else if (line === "isready" && !engine.hang) say("readyok");
        else if (line === "stop") say("bestmove e2e4");
      }
    },
    die(reason) {
      engine.ended = true;
      engine.exitReason = reason;
      end(1);
    },
    terminate() {
      if (!engine.ended) engine.die("terminated");
    },
    hang,
  };
  return engine;
}

test("the engine link replaces an engine that ends or stops answering, once automatically", async () => {
  const engines = [], log = [], statuses = [];
  let now = 0, restarted = 0;
  const link = new EngineLink({
    create: async () => (engines.push(fakeEngine(log)), engines.at(-1)),
    onStatus: ({ state, reason }) => statuses.push(reason ? `${state}: ${reason}` : state),
    onRestart: () => ++restarted,
    deadlineMs: 1000, heartbeatMs: 5, restartSpacingMs: 60000, now: () => now,
  });
  await link.start();
  link.setOption("Threads", 3);
  link.setOption("MultiPV", 2);
  link.setOption("Threads", 4);
  const search = link.search("position startpos\ngo infinite");
  assert.ok(link.searching);
  // A trap: the engine's end rejects the search; a new engine gets the options.
  engines[0].die("RuntimeError: divide by zero");
  await assert.rejects(search, EngineEnded);
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(engines.length, 2);
  assert.equal(restarted, 1);
  assert.deepEqual(log.slice(log.lastIndexOf("uci")).filter((l) => l.startsWith("setoption")),
    ["setoption name Threads value 4", "setoption name MultiPV value 2"]);
  assert.deepEqual(statuses, ["ready", "restarting: RuntimeError: divide by zero", "ready"]);
  // Searches and syncs work on the new engine.
  const again = link.search("go infinite");
  await link.stop();
  assert.equal(await again, "bestmove e2e4");
  await link.sync();
  // A second death within the spacing: no automatic restart, the page offers one.
  engines[1].hang = true;
  link.sync().catch(() => {});
  now += 1500;
  await new Promise((resolve) => setTimeout(resolve, 30));
  assert.equal(statuses.at(-1), "dead: no answer to isready within 1 s");
  assert.equal(engines.length, 2);
  await assert.rejects(link.search("go infinite"), EngineEnded);
  await link.restart();
  assert.equal(engines.length, 3);
  assert.equal(link.state, "ready");
  assert.equal(restarted, 2);
  engines[2].terminate();
});
