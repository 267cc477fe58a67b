// The page in Debian's headless Chromium, driven by playwright-core: it
// loads and the engine answers uciok, a move on the board gets a legal
// reply, analysis shows lines that deepen, stop stops and analysis
// resumes, threads run when the page is cross-origin isolated and one
// thread with its reason when it is not, and the console has no error. A
// screenshot of each view goes to <threaded build>/screenshots. The page
// is the build of web/app (node web/app/scripts/build.mjs); Chromium is
// the one on PATH, or MARVOLT_CHROMIUM.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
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

async function openPage(url) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 720 } });
  // Every text the loading indicator shows, from the page's first moment.
  await page.addInitScript(() => {
    window.loadingTexts = [];
    new MutationObserver(() => {
      const text = document.getElementById("load-text")?.textContent;
      if (text && window.loadingTexts.at(-1) !== text) window.loadingTexts.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`${url}: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`${url}: ${error.message}`));
  await page.goto(url);
  await page.waitForSelector("body[data-engine=ready]", { timeout: 90000 });
  return page;
}

const engineLog = (page) => page.textContent("#engine-log");

// The centre of a square on the board, White at the bottom.
async function clickSquare(page, square) {
  const box = await page.locator("#board cg-board").boundingBox();
  const file = square.charCodeAt(0) - 97, rank = Number(square[1]);
  await page.mouse.click(box.x + ((file + 0.5) * box.width) / 8, box.y + ((8.5 - rank) * box.height) / 8);
}

const depthOf = (page) => page.$eval("#analysis-depth", (e) => Number(e.dataset.depth || 0));

async function waitForDepth(page, depth, timeout = 60000) {
  await page.waitForFunction((d) => Number(document.getElementById("analysis-depth").dataset.depth || 0) >= d,
    depth, { timeout });
  return depthOf(page);
}

test("the page loads, isolated, and the engine answers uciok with threads", async () => {
  const page = await openPage(isolated.url);
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  assert.match(await engineLog(page), /^uciok$/m);
  assert.match(await page.textContent("#load-text"), /Engine ready: up to \d+ threads/);
  assert.ok((await page.$$eval("#threads option", (o) => o.length)) > 1);
  // The download counted up to its whole size (the network is inside the .wasm) before the engine ran.
  const texts = await page.evaluate(() => window.loadingTexts);
  const counts = texts.map((t) => /Downloading the engine: ([\d.]+) of ([\d.]+) MB/.exec(t)).filter(Boolean);
  assert.ok(counts.length > 0, texts.join(" | "));
  const loaded = counts.map((m) => Number(m[1]));
  assert.deepEqual(loaded, [...loaded].sort((a, b) => a - b), "the count only grows");
  assert.ok(Number(counts[0][2]) > 20, "the network's 20 MB are counted");
  assert.ok(texts.indexOf("Compiling the engine…") > texts.indexOf(counts[0][0]), texts.join(" | "));
  await page.screenshot({ path: join(shots, "loaded.png") });
  await page.close();
});

test("a move made on the board gets a legal reply", async () => {
  const page = await openPage(isolated.url);
  await page.fill("#play-minutes", "1");
  await page.selectOption("#play-strength", "skill:5");
  await page.click("#new-game");
  await page.waitForSelector("#clock-bottom.running");
  await clickSquare(page, "e2");
  await clickSquare(page, "e4");
  await page.waitForFunction(() => (document.querySelector("#move-list li")?.textContent || "").includes(" "),
    null, { timeout: 60000 });
  const [ours, reply] = (await page.textContent("#move-list li")).trim().split(" ");
  assert.equal(ours, "e4");
  const game = new Chess();
  game.move("e4");
  assert.ok(game.move(reply), `a legal reply: ${reply}`);
  assert.match(await page.textContent("#game-status"), new RegExp(`Marvolt played ${reply.replace("+", "\\+")}`));
  await page.screenshot({ path: join(shots, "play.png") });
  await page.close();
});

async function analyse(page, position, name) {
  await page.click("#tab-analyse");
  await page.fill("#position-input", position);
  await page.click("#load-position");
  await page.selectOption("#multipv", "3");
  await page.click("#analyse-toggle");
  const first = await waitForDepth(page, 6);
  const deeper = await waitForDepth(page, first + 2);
  assert.ok(deeper > first, "the lines deepen");
  assert.equal(await page.$$eval("#analysis-lines li", (items) => items.length), 3);
  assert.match(await page.textContent("#analysis-wdl"), /White wins .*draw .*Black wins/);
  await page.screenshot({ path: join(shots, `${name}.png`) });

  await page.click("#analyse-toggle");
  await page.waitForSelector("body[data-analysis=stopped]");
  const stopped = await engineLog(page);
  assert.match(stopped.trim().split("\n").pop(), /^bestmove /);
  await page.waitForTimeout(700);
  assert.equal(await engineLog(page), stopped, "nothing more after stop");

  await page.click("#analyse-toggle");
  await page.waitForFunction((log) => document.getElementById("engine-log").textContent.length > log.length,
    stopped, { timeout: 30000 });
  await waitForDepth(page, 4);
  await page.click("#analyse-toggle");
  await page.waitForSelector("body[data-analysis=stopped]");
}

test("analysis of a position deepens, stops and resumes, on several threads", async () => {
  const page = await openPage(isolated.url);
  await page.click("#tab-analyse");
  // As many as the processor has, up to four.
  const threads = Math.min(4, await page.$$eval("#threads option", (o) => o.length));
  assert.ok(threads >= 2, "threads to choose from");
  await page.selectOption("#threads", String(threads));
  await analyse(page, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "analysis");
  assert.doesNotMatch(await engineLog(page), /no threads/);
  assert.ok(threadWorkers(page) >= threads + 1, `${threadWorkers(page)} workers for ${threads} threads`);
  await page.close();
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
  await page.close();
});

test("no error in the console", () => {
  assert.deepEqual(problems, []);
});
