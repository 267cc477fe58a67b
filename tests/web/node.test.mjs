// The WebAssembly engine under Node: bench and the network's values equal
// to the native build's, a session through the package's worker and
// through standard input, and the packed tarball installed into an empty
// folder and searching there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { benchNodes, nativeBuild, needed, wasmBuild, wasmBuilds } from "./support.mjs";

const nativeBench = () => benchNodes(needed(join(nativeBuild, "marvolt")));

test("bench under node counts the native build's nodes", () => {
  const expected = nativeBench();
  for (const build of wasmBuilds)
    assert.equal(benchNodes("node", [needed(join(build, "marvolt.js"))]), expected, build);
});

test("the network's values along move trees equal the native build's", () => {
  const digest = (command, args) =>
    execFileSync(command, [...args, "digest", "2"], { encoding: "utf8" })
      .split("\n")
      .find((line) => line.startsWith("network values"));
  const native = digest(needed(join(nativeBuild, "tools/network_bench")), []);
  assert.match(native, / 0 differ /);
  for (const build of wasmBuilds)
    assert.equal(digest("node", [needed(join(build, "tools/network_bench.js"))]), native, build);
});

test("standard input is read line by line, and its end is a quit", () => {
  const run = spawnSync("node", [needed(join(wasmBuild, "marvolt.js"))], {
    input: "uci\nisready\nposition startpos moves e2e4\ngo depth 6\n",
    encoding: "utf8",
    timeout: 60000,
  });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.trim().split("\n");
  assert.ok(lines.includes("uciok") && lines.includes("readyok"), run.stdout);
  assert.match(lines[lines.length - 1], /^bestmove [a-h][1-8][a-h][1-8]/);
});

// Starts the package's engine, plays a short session on two threads and
// quits; the module is the staged package's or an installed one's.
async function session(moduleUrl) {
  const { createEngine } = await import(moduleUrl);
  const engine = await createEngine();
  const seen = [];
  engine.addListener((line) => seen.push(line));
  const ready = await engine.ready;
  assert.equal(ready.threads, true);
  engine.send("uci");
  await engine.waitFor("uciok", 30000);
  engine.send("setoption name Threads value 2\nsetoption name MultiPV value 2\nisready");
  await engine.waitFor("readyok", 30000);
  engine.send("position startpos moves e2e4 e7e5\ngo depth 10");
  const best = await engine.waitFor("bestmove", 120000);
  assert.match(best, /^bestmove [a-h][1-8][a-h][1-8]/);
  assert.ok(seen.some((line) => / depth 10 .*multipv 2 /.test(line)), "a second line at depth 10");
  assert.equal(await engine.quit(), 0);
  assert.throws(() => engine.send("isready"), /ended/);
}

test("a session through the package's worker thread", async () => {
  await session(pathToFileURL(needed(join(wasmBuild, "package/index.mjs"))).href);
});

test("npm pack's tarball installs into an empty folder and searches", async () => {
  const tarballs = readdirSync(wasmBuild).filter((name) => /^marvolt-.*\.tgz$/.test(name));
  assert.equal(tarballs.length, 1, `one tarball in ${wasmBuild}: run tools/web_package.sh`);
  const folder = mkdtempSync(join(tmpdir(), "marvolt-install-"));
  try {
    writeFileSync(join(folder, "package.json"), JSON.stringify({ name: "install-check", private: true }));
    execFileSync("npm", ["install", "--offline", "--no-audit", "--no-fund", join(wasmBuild, tarballs[0])], {
      cwd: folder,
      stdio: "pipe",
    });
    await session(pathToFileURL(join(folder, "node_modules/marvolt/index.mjs")).href);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the single-threaded engine takes stop and isready during a search", async () => {
  const { createEngine } = await import(pathToFileURL(needed(join(wasmBuild, "package/index.mjs"))).href);
  const engine = await createEngine({ threads: false });
  assert.equal((await engine.ready).threads, false);
  engine.send("setoption name Threads value 4");
  assert.match(await engine.waitFor("info string", 30000), /searches with one/);
  engine.send("position startpos\ngo infinite");
  await engine.waitFor((line) => / depth 8 /.test(line), 60000);
  engine.send("isready");
  await engine.waitFor("readyok", 5000);
  engine.send("stop");
  assert.match(await engine.waitFor("bestmove", 5000), /^bestmove [a-h][1-8][a-h][1-8]/);
  // Lines that wait for the search's end once hid a "stop" queued behind
  // them: the search looked only at the queue's front.
  engine.send("position startpos\ngo infinite");
  await engine.waitFor((line) => / depth 8 /.test(line), 60000);
  const best = engine.waitFor("bestmove", 5000);
  const shown = engine.waitFor("Fen: ", 5000);
  engine.send("position startpos moves e2e4\nd\nstop");
  assert.match(await best, /^bestmove [a-h][1-8][a-h][1-8]/);
  assert.equal(await shown, "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  assert.equal(await engine.quit(), 0);
});
