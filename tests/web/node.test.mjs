// The WebAssembly engine under Node: bench and the network's values equal
// to the native build's, a session through the package's worker and
// through standard input, the packed tarball installed into an empty
// folder and searching there, the single-threaded engine rebuilt from the
// package's delta, listeners kept apart, and the engine's end seen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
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
  assert.equal(tarballs.length, 1, `one tarball in ${wasmBuild}: run scripts/web_package.sh`);
  const folder = mkdtempSync(join(tmpdir(), "marvolt-install-"));
  try {
    writeFileSync(join(folder, "package.json"), JSON.stringify({ name: "install-check", private: true }));
    execFileSync("npm", ["install", "--offline", "--no-audit", "--no-fund", join(wasmBuild, tarballs[0])], {
      cwd: folder,
      stdio: "pipe",
    });
    const installed = join(folder, "node_modules/marvolt");
    // The declarations that TypeScript finds (scripts/check_style.sh checks them) came along.
    const manifest = JSON.parse(readFileSync(join(installed, "package.json"), "utf8"));
    for (const types of [manifest.types, manifest.exports["."].types])
      assert.ok(existsSync(join(installed, types)), `the tarball lacks ${types}`);
    await session(pathToFileURL(join(installed, "index.mjs")).href);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the package carries the network once: the single-threaded engine is its delta, rebuilt byte for byte", () => {
  const single = wasmBuilds.find((build) => build.endsWith("-single"));
  const dist = join(wasmBuild, "package/dist");
  const { applyDelta } = createRequire(import.meta.url)(needed(join(dist, "delta.js")));
  const delta = readFileSync(needed(join(dist, "marvolt-single.delta")));
  const rebuilt = applyDelta(readFileSync(join(dist, "marvolt.wasm")), delta);
  if (single) assert.ok(Buffer.from(rebuilt).equals(readFileSync(join(single, "marvolt.wasm"))), single);
  assert.ok(delta.length < rebuilt.length / 10, `a delta of ${delta.length} bytes`);
  assert.deepEqual(JSON.parse(readFileSync(join(dist, "engine.json"), "utf8")),
    { "marvolt.wasm": readFileSync(join(dist, "marvolt.wasm")).length, "marvolt-single.delta": delta.length });
});

test("the single-threaded engine takes stop and isready during a search; listeners are kept apart", async () => {
  const { createEngine } = await import(pathToFileURL(needed(join(wasmBuild, "package/index.mjs"))).href);
  const reported = [];
  const engine = await createEngine({ threads: false, onListenerError: (error, line) => reported.push([error.message, line]) });
  // A listener that throws: reported, and the listeners after it still get every line.
  const later = [];
  engine.addListener((line) => {
    if (line.startsWith("info string")) throw new Error("a listener's fault");
  });
  engine.addListener((line) => later.push(line));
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
  assert.ok(later.some((line) => /searches with one/.test(line)), "the line reached the next listener");
  assert.deepEqual(reported[0], ["a listener's fault", later.find((line) => line.startsWith("info string"))]);
});

test("an engine whose worker dies ends: exited resolves, waitFor rejects, send refuses", async () => {
  const { createEngine } = await import(pathToFileURL(needed(join(wasmBuild, "package/index.mjs"))).href);
  const engine = await createEngine();
  await engine.ready;
  const waiting = engine.waitFor("bestmove");
  engine.send("position startpos\ngo infinite");
  await engine.waitFor((line) => / depth 5 /.test(line), 60000);
  engine.terminate();
  assert.equal(await engine.exited, 1);
  await assert.rejects(waiting, /the engine has ended/);
  assert.equal(engine.ended, true);
  assert.throws(() => engine.send("isready"), /ended/);
});
