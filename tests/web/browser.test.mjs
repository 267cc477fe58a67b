// The page in Debian's headless Chromium, driven by playwright-core: it
// loads and the engine answers; a game at the default time a move, with
// clocks, take-back and the end of a game; taps on a phone; analysis that
// deepens, stops and resumes on several threads (isolated) and one (not);
// finished positions; a long session of thread changes and short
// analyses; an engine killed in an analysis and in a game, replaced; and
// each feature of the analysis board once. The console has no error.
// Screenshots go to <threaded build>/screenshots. The page is the build of
// web/app (node web/app/scripts/build.mjs); Chromium is the one on PATH, or
// MARVOLT_CHROMIUM.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { appRequire, launchChromium, serve } from "../../scripts/browser.mjs";
import { needed, wasmBuild } from "./support.mjs";

const { Chess } = appRequire("chess.js");

const app = needed(join(wasmBuild, "app/index.html")) && join(wasmBuild, "app");
const shots = join(wasmBuild, "screenshots");
mkdirSync(shots, { recursive: true });

let browser, isolated, plain;
const problems = [];

before(async () => {
  isolated = await serve(app);
  plain = await serve(app, ["--no-isolation"]);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const s of [isolated, plain]) s?.server.kill();
});

// The search threads' workers of the engine (one more runs its command loop).
const threadWorkers = (page) => page.workers().filter((w) => w.url().endsWith("/marvolt.worker.js")).length;

// A page in a context of its own; errors in its console are problems
// unless the test kills the engine on purpose (expectDeath).
async function openPage(url, { viewport = { width: 1200, height: 720 }, touch = false, expectDeath = false } = {}) {
  const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: touch });
  const page = await context.newPage();
  // Every text the loading indicator shows, from the page's first moment.
  await page.addInitScript(() => {
    window.loadingTexts = [];
    new MutationObserver(() => {
      const text = document.getElementById("load-text")?.textContent;
      if (text && window.loadingTexts.at(-1) !== text) window.loadingTexts.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  page.on("console", (message) => {
    if (message.type() === "error" && !expectDeath) problems.push(`${url}: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`${url}: ${error.message}`));
  await page.goto(url);
  await page.waitForSelector("body[data-engine=ready]", { timeout: 90000 });
  return page;
}

const close = (page) => page.context().close();
const engineWorker = (page) => page.workers().find((w) => w.url().endsWith("/worker-browser.js"));
const engineLog = (page) => page.textContent("#engine-log");
const fenOf = (page) => page.$eval("body", (b) => b.dataset.fen);

// The centre of a square on the board as it is turned.
async function squarePoint(page, square) {
  const box = await page.locator("#board cg-board").boundingBox();
  const black = await page.$eval("#board", (w) => w.classList.contains("orientation-black"));
  let file = square.charCodeAt(0) - 97, rank = Number(square[1]) - 1;
  if (black) (file = 7 - file), (rank = 7 - rank);
  return { x: box.x + ((file + 0.5) * box.width) / 8, y: box.y + ((7.5 - rank) * box.height) / 8 };
}

async function clickSquare(page, square) {
  const { x, y } = await squarePoint(page, square);
  await page.mouse.click(x, y);
}

async function tapSquare(page, square) {
  const { x, y } = await squarePoint(page, square);
  await page.touchscreen.tap(x, y);
}

async function playMove(page, uci, tap = false) {
  await (tap ? tapSquare : clickSquare)(page, uci.slice(0, 2));
  await (tap ? tapSquare : clickSquare)(page, uci.slice(2, 4));
}

// The first of the moves that is legal in the page's position.
async function legalOf(page, moves) {
  const chess = new Chess(await fenOf(page));
  const legal = new Set(chess.moves({ verbose: true }).map((m) => m.from + m.to));
  return moves.find((m) => legal.has(m)) || [...legal].find((m) => !chess.get(m.slice(0, 2)) || chess.get(m.slice(0, 2)).type !== "p");
}

const moveCount = (page) => page.$$eval("#move-list .move", (moves) => moves.length);
async function waitForMoves(page, count, timeout = 60000) {
  await page.waitForFunction((n) => document.querySelectorAll("#move-list .move").length >= n, count, { timeout });
}

const depthOf = (page) => page.$eval("#analysis-depth", (e) => Number(e.dataset.depth || 0));
async function waitForDepth(page, depth, timeout = 60000) {
  await page.waitForFunction((d) => Number(document.getElementById("analysis-depth").dataset.depth || 0) >= d,
    depth, { timeout });
  return depthOf(page);
}

// A new game, its board ready for the first move.
async function newGame(page, tap = false) {
  await (tap ? page.tap("#new-game") : page.click("#new-game"));
  await page.waitForSelector("body[data-game=running]");
}

async function load(page, text) {
  await page.fill("#position-input", text);
  await page.click("#load-position");
}

test("the page loads, isolated, and the engine answers uciok with threads", async () => {
  const page = await openPage(isolated.url);
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  assert.match(await engineLog(page), /^uciok$/m);
  assert.match(await page.textContent("#load-text"), /Engine ready: up to \d+ threads/);
  assert.ok((await page.$$eval("#threads option", (o) => o.length)) > 1);
  assert.ok(await page.isVisible("#hint"), "a hint before the first game");
  // The download counted up to its whole size (the network is inside the .wasm) before the engine ran.
  const texts = await page.evaluate(() => window.loadingTexts);
  const counts = texts.map((t) => /Downloading the engine: ([\d.]+) of ([\d.]+) MB/.exec(t)).filter(Boolean);
  assert.ok(counts.length > 0, texts.join(" | "));
  const loaded = counts.map((m) => Number(m[1]));
  assert.deepEqual(loaded, [...loaded].sort((a, b) => a - b), "the count only grows");
  assert.ok(Number(counts[0][2]) > 20, "the network's 20 MB are counted");
  assert.ok(texts.indexOf("Compiling the engine…") > texts.indexOf(counts[0][0]), texts.join(" | "));
  // What went over the wire: the engine compressed.
  const sent = await engineWorker(page).evaluate(() => performance.getEntriesByType("resource")
    .filter((e) => e.name.endsWith("marvolt.wasm")).map((e) => [e.encodedBodySize, e.decodedBodySize])[0]);
  assert.ok(sent[0] < sent[1] / 2, `marvolt.wasm: ${sent[0]} bytes sent for ${sent[1]}`);
  await page.screenshot({ path: join(shots, "loaded.png") });
  // quit() in an isolated page ends quietly too.
  assert.equal(await page.evaluate(() => window.marvoltLink.engine.quit()), 0);
  await page.waitForTimeout(300);
  await close(page);
});

test("a game at the default time a move: replies in seconds, take-back, the bar, the end and its analysis", async () => {
  const page = await openPage(isolated.url);
  assert.equal(await page.$eval("#play-time", (s) => s.value), "move:2", "a casual time is the default");
  await page.selectOption("#play-strength", "skill:5");
  await newGame(page);
  assert.ok(!(await page.isVisible("#hint")), "the hint goes with the first game");
  assert.ok(!(await page.isVisible("#clock-bottom")), "no clocks for a time a move");
  const started = Date.now();
  await playMove(page, "e2e4");
  await waitForMoves(page, 2, 30000);
  assert.ok(Date.now() - started < 15000, `the reply took ${Date.now() - started} ms`);
  const [ours, reply] = await page.$$eval("#move-list .move", (moves) => moves.map((m) => m.textContent));
  assert.equal(ours, "e4");
  const game = new Chess();
  game.move("e4");
  assert.ok(game.move(reply), `a legal reply: ${reply}`);
  assert.match(await page.textContent("#game-status"), new RegExp(`Marvolt played ${reply.replace("+", "\\+")}`));
  assert.notEqual(await page.textContent("#eval-text"), "0.00", "the bar follows the engine's search");
  await page.click("#undo");
  await page.waitForFunction(() => document.querySelectorAll("#move-list .move").length === 0);
  await playMove(page, "d2d4");
  await waitForMoves(page, 2, 30000);
  assert.equal(await page.textContent("#move-list .move"), "d4");
  await page.screenshot({ path: join(shots, "play.png") });
  await page.click("#resign");
  assert.match(await page.textContent("#game-status"), /White resigned/);
  // With clocks: the mover's clock runs, and no clock keeps its mark after the end.
  await page.selectOption("#play-time", "clock:3+2");
  await newGame(page);
  await page.waitForSelector("#clock-bottom.running");
  await playMove(page, "e2e4");
  await page.waitForSelector("#clock-top.running");
  await waitForMoves(page, 2, 60000);
  await page.click("#resign");
  assert.equal(await page.$$eval(".clock.running", (c) => c.length), 0);
  // The game just played, in Analyse.
  await page.click("#analyse-game");
  await page.waitForSelector("body[data-view=analyse]");
  assert.equal(await moveCount(page), 2);
  assert.equal(await page.$eval("body", (b) => b.dataset.ply), "2");
  await close(page);
});

test("on a phone, three moves by tapping after the engine is ready", async () => {
  const page = await openPage(isolated.url, { viewport: { width: 390, height: 844 }, touch: true });
  const before = await page.locator("#board cg-board").boundingBox();
  await page.selectOption("#play-time", "move:1");
  await newGame(page, true);
  for (let n = 1; n <= 3; ++n) {
    await page.waitForFunction((count) => document.querySelectorAll("#move-list .move").length === count, 2 * (n - 1));
    const move = await legalOf(page, ["e2e4", "d2d4", "g1f3", "b1c3", "f1e2", "c2c3"]);
    await playMove(page, move, true);
    await waitForMoves(page, 2 * n, 30000);
    const made = new Chess();
    for (const san of await page.$$eval("#move-list .move", (m) => m.map((e) => e.textContent))) made.move(san);
    const ours = made.history({ verbose: true })[2 * (n - 1)];
    assert.equal(ours.from + ours.to, move, `tap ${n}`);
  }
  const after = await page.locator("#board cg-board").boundingBox();
  assert.deepEqual(after, before, "the board stays where it was");
  await page.screenshot({ path: join(shots, "phone.png"), fullPage: true });
  await page.tap("#tab-analyse");
  await page.screenshot({ path: join(shots, "phone-analyse.png"), fullPage: true });
  await close(page);
});

async function analyse(page, position, name) {
  await page.click("#tab-analyse");
  await load(page, position);
  await page.selectOption("#multipv", "3");
  await page.click("#analyse-toggle");
  const first = await waitForDepth(page, 6);
  const deeper = await waitForDepth(page, first + 2);
  assert.ok(deeper > first, "the lines deepen");
  assert.equal(await page.$$eval("#analysis-lines li", (items) => items.length), 3);
  assert.match(await page.textContent("#analysis-wdl"), /White wins .*draw .*Black wins/);
  assert.ok((await page.$$eval("#board svg.cg-shapes line", (l) => l.length)) >= 1, "best-move arrows");
  await page.screenshot({ path: join(shots, `${name}.png`) });

  await page.click("#analyse-toggle");
  await page.waitForSelector("body[data-analysis=stopped]");
  const stopped = await engineLog(page);
  assert.match(stopped.trim().split("\n").pop(), /^bestmove /);
  await page.waitForTimeout(700);
  assert.equal(await engineLog(page), stopped, "nothing more after stop");

  await page.click("#analyse-toggle");
  await page.waitForSelector("body[data-analysis=running]");
  await waitForDepth(page, 4);
  await page.click("#analyse-toggle");
  await page.waitForSelector("body[data-analysis=stopped]");
}

test("analysis of a position deepens, stops and resumes, on several threads, with numbered lines", async () => {
  const page = await openPage(isolated.url);
  await page.click("#tab-analyse");
  // As many as the processor has, up to four.
  const threads = Math.min(4, await page.$$eval("#threads option", (o) => o.length));
  assert.ok(threads >= 2, "threads to choose from");
  await page.selectOption("#threads", String(threads));
  await analyse(page, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "analysis");
  assert.match(await page.textContent("#analysis-lines li"), /^[+-]?\d+\.\d\d d\d+ 3\. \S+ \S+ 4\. /);
  assert.doesNotMatch(await engineLog(page), /no threads/);
  assert.ok(threadWorkers(page) >= threads + 1, `${threadWorkers(page)} workers for ${threads} threads`);
  await close(page);
});

test("without isolation the engine searches with one thread and says why", async () => {
  const page = await openPage(plain.url);
  assert.equal(await page.evaluate(() => crossOriginIsolated), false);
  assert.match(await page.textContent("#load-text"), /one thread: the page is not cross-origin isolated/);
  assert.match(await engineLog(page), /^info string The page is not cross-origin isolated/m);
  assert.equal(await page.$$eval("#threads option", (o) => o.length), 1);
  // A game given as PGN: the analysis starts from its last position.
  await analyse(page, '[Event "?"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 *', "single-thread");
  assert.match(await engineLog(page), /^info depth .* pv /m);
  // chessground keeps each piece's square on its element.
  const pieces = await page.$eval("#board", (b) =>
    [...b.querySelectorAll("piece:not(.ghost):not(.fading)")].map((p) => `${p.cgKey} ${p.className}`));
  assert.equal(pieces.length, 32);
  for (const piece of ["a4 white bishop", "f6 black knight", "a6 black pawn", "f3 white knight"])
    assert.ok(pieces.includes(piece), `${piece} in ${pieces.join(", ")}`);
  assert.equal(threadWorkers(page), 0);
  // quit() in a page without isolation ends quietly.
  const status = await page.evaluate(() => window.marvoltLink.engine.quit());
  assert.equal(status, 0);
  await page.waitForTimeout(300);
  await close(page);
});

const finishedState = (page) => page.evaluate(async () => {
  // chessground draws its arrows at the next frame.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return {
  lines: document.querySelectorAll("#analysis-lines li").length,
  wdl: document.getElementById("analysis-wdl").textContent,
  depth: document.getElementById("analysis-depth").textContent,
  bar: document.getElementById("eval-text").textContent,
  toggle: document.getElementById("analyse-toggle").textContent,
  disabled: document.getElementById("analyse-toggle").disabled,
  analysis: document.body.dataset.analysis,
  arrows: document.querySelectorAll("#board svg.cg-shapes line").length,
  };
});

test("a mated and a stalemated position: no lines, the result, buttons as the engine is", async () => {
  const page = await openPage(isolated.url);
  await page.click("#tab-analyse");
  // Mate in one, analysed; the mate played on the board ends the analysis.
  await load(page, "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
  await page.click("#analyse-toggle");
  await waitForDepth(page, 5);
  assert.match(await page.textContent("#analysis-lines li"), /#1 .*Rd8#/);
  await playMove(page, "d1d8");
  await page.waitForSelector("body[data-analysis=finished]");
  assert.deepEqual(await finishedState(page), { lines: 0, wdl: "", depth: "Checkmate: White wins", bar: "1-0",
    toggle: "Analyse", disabled: true, analysis: "finished", arrows: 0 });
  await page.screenshot({ path: join(shots, "mate.png") });
  // Back a move: the analysis goes on.
  await page.keyboard.press("ArrowLeft");
  await page.waitForSelector("body[data-analysis=running]");
  await waitForDepth(page, 3);
  assert.equal(await page.textContent("#analyse-toggle"), "Stop");
  // A stalemate loaded while the analysis runs.
  await load(page, "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
  await page.waitForSelector("body[data-analysis=finished]");
  assert.deepEqual(await finishedState(page), { lines: 0, wdl: "", depth: "Stalemate: a draw", bar: "½-½",
    toggle: "Analyse", disabled: true, analysis: "finished", arrows: 0 });
  // And the engine still answers.
  await page.evaluate(() => window.marvoltLink.sync());
  await close(page);
});

test("a long session: Threads changed five times and 50 short analyses, the engine answering at the end", async () => {
  const page = await openPage(isolated.url);
  await page.click("#tab-analyse");
  const options = await page.$$eval("#threads option", (o) => o.map((e) => e.value));
  const game = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 10. d4 Nbd7 *";
  await load(page, game);
  await page.click("#analyse-toggle");
  const search = () => page.$eval("body", (b) => Number(b.dataset.search || 0));
  // Each analysis: a new search of the position shown, to depth 3 at least.
  async function analysed(action) {
    const before = await search();
    await action();
    await page.waitForFunction((n) => Number(document.body.dataset.search) > n && document.body.dataset.analysis === "running" &&
      Number(document.getElementById("analysis-depth").dataset.depth || 0) >= 3, before, { timeout: 30000 });
  }
  let analyses = 0;
  for (let round = 0; round < 5; ++round) {
    await page.selectOption("#threads", options[(round + 1) % options.length]);
    for (let i = 0; i < 10; ++i, ++analyses) {
      if (i === 9) {
        // A mate in one now and then, and back to the game.
        await analysed(() => load(page, "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"));
        await load(page, game);
        continue;
      }
      const ply = await page.$eval("body", (b) => Number(b.dataset.ply));
      await analysed(() => page.keyboard.press(ply === 20 ? "Home" : "ArrowRight"));
    }
  }
  assert.equal(analyses, 50);
  await page.evaluate(() => Promise.race([window.marvoltLink.sync(),
    new Promise((_, reject) => setTimeout(() => reject(new Error("no readyok")), 5000))]));
  assert.equal(await page.$eval("body", (b) => b.dataset.engine), "ready");
  // The engine lived through the whole session: none was replaced.
  const restarts = await page.evaluate(() => window.marvoltLink.restarts);
  const deaths = (await page.evaluate(() => window.loadingTexts)).filter((text) => text.startsWith("The engine stopped"));
  await close(page);
  assert.equal(restarts, 0, `engine restarts: ${deaths.join(" | ")}`);
});

test("an engine killed in an analysis and in a game is replaced, with the same settings and position", async () => {
  const page = await openPage(isolated.url, { expectDeath: true });
  await page.click("#tab-analyse");
  await page.selectOption("#threads", "2");
  await load(page, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  await page.click("#analyse-toggle");
  await waitForDepth(page, 8);
  // The worker ends without a word: only the deadline on isready tells.
  await engineWorker(page).evaluate(() => self.close());
  await page.waitForFunction(() => document.body.dataset.engine === "restarting" &&
    /The engine stopped \(no answer to isready within \d+ s\)/.test(document.getElementById("load-text").textContent),
  null, { timeout: 30000 });
  await page.waitForSelector("body[data-engine=ready]", { timeout: 90000 });
  assert.match(await page.textContent("#load-text"), /restarted with the same settings and position/);
  await page.waitForSelector("body[data-analysis=running]");
  await waitForDepth(page, 6);
  assert.equal(await page.evaluate(() => window.marvoltLink.option("Threads")), "2");
  assert.equal(await fenOf(page), "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  await close(page);

  // In a game, while the engine thinks: the engine traps.
  const game = await openPage(isolated.url, { expectDeath: true });
  await game.selectOption("#play-time", "move:5");
  await newGame(game);
  await playMove(game, "e2e4");
  await game.waitForFunction(() => /thinking/.test(document.getElementById("game-status").textContent));
  await game.waitForTimeout(500);
  await engineWorker(game).evaluate(() => setTimeout(() => {
    throw new WebAssembly.RuntimeError("divide by zero");
  }));
  await game.waitForFunction(() => window.marvoltLink.restarts === 1, null, { timeout: 90000 });
  assert.ok((await game.evaluate(() => window.loadingTexts)).some((text) =>
    /^The engine stopped \(.*divide by zero\); a new one starts with the same settings/.test(text)));
  await waitForMoves(game, 2, 60000);
  assert.equal(await game.evaluate(() => window.marvoltLink.restarts), 1);
  const move = await legalOf(game, ["d2d4", "g1f3", "b1c3"]);
  await playMove(game, move);
  await waitForMoves(game, 4, 60000);
  await close(game);
});

test("the analysis board: moves to step through, flip, promotion, copy, export, import, graph", async () => {
  const page = await openPage(isolated.url);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: isolated.url });
  await page.click("#tab-analyse");
  // Promotion: the piece chosen, not always a queen.
  await load(page, "8/P7/8/8/8/8/k7/4K3 w - - 0 1");
  await playMove(page, "a7a8");
  await page.waitForSelector("#promotion button[data-piece=n]");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#promotion.hidden", { state: "attached" });
  assert.equal(await moveCount(page), 0, "a promotion called off");
  assert.ok(await page.$("#board piece.white.pawn"), "the pawn back on a7");
  await playMove(page, "a7a8");
  await page.waitForSelector("#promotion button[data-piece=n]");
  await page.click("#promotion button[data-piece=n]");
  assert.equal(await page.textContent("#move-list .move"), "a8=N");
  // Flip.
  await page.click("#flip");
  assert.ok(await page.$eval("#board", (w) => w.classList.contains("orientation-black")));
  await page.keyboard.press("f");
  // A game dropped as a file, then stepped through by buttons, keys and a click.
  const pgn = '[Event "Dropped"]\n\n1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 *';
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.items.add(new File([text], "game.pgn", { type: "application/x-chess-pgn" }));
    document.getElementById("board-frame").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  }, pgn);
  await page.waitForFunction(() => document.querySelectorAll("#move-list .move").length === 8);
  const ply = () => page.$eval("body", (b) => Number(b.dataset.ply));
  assert.equal(await ply(), 8);
  await page.click("#nav-first");
  assert.equal(await ply(), 0);
  await page.click("#nav-forward");
  await page.keyboard.press("ArrowRight");
  assert.equal(await ply(), 2);
  await page.click("#nav-back");
  assert.equal(await ply(), 1);
  await page.click("#move-list .move[data-ply='5']");
  assert.equal(await ply(), 5);
  assert.equal(await fenOf(page), "rnbqkbnr/ppp2ppp/4p3/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR b KQkq - 1 3");
  await page.keyboard.press("End");
  assert.equal(await ply(), 8);
  // Take back the last move.
  await page.click("#undo");
  assert.equal(await moveCount(page), 7);
  // Copy FEN and PGN.
  await page.click("#copy-fen");
  await page.waitForFunction(() => /copied/.test(document.getElementById("copy-status").textContent));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await fenOf(page));
  await page.click("#copy-pgn");
  await page.waitForFunction(() => /PGN copied/.test(document.getElementById("copy-status").textContent));
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /\[Event "Dropped"\][\s\S]*4\. Bg5 \*/);
  // The evaluation of every move, and the graph that jumps.
  await page.click("#evaluate-game");
  await page.waitForSelector("body[data-evaluating=done]", { timeout: 60000 });
  assert.equal(await page.$eval("#eval-graph", (g) => Number(g.dataset.points)), 8);
  const box = await page.locator("#eval-graph").boundingBox();
  await page.mouse.click(box.x + (box.width * 3) / 7, box.y + box.height / 2);
  assert.equal(await ply(), 3);
  await page.screenshot({ path: join(shots, "analysis-board.png") });
  // Export: a PGN file that reads back as the same game.
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#export-pgn")]);
  const exported = readFileSync(await download.path(), "utf8");
  const chess = new Chess();
  chess.loadPgn(exported);
  assert.deepEqual(chess.history(), ["d4", "d5", "c4", "e6", "Nc3", "Nf6", "Bg5"]);
  // A pasted PGN.
  await load(page, "1. e4 c5 2. Nf3 *");
  assert.equal(await moveCount(page), 3);
  await close(page);
});

test("no error in the console", () => {
  assert.deepEqual(problems, []);
});
