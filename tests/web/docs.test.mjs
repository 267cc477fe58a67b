// docs/web.md as a newcomer follows it: every command of its indented
// blocks has a check here (a command without one, or a check whose command
// has left the page, fails), and its JavaScript example runs against the
// staged package. Commands that build are checked by what they leave
// (CMake's cache, the files) and by scripts/web_check.sh running them; the
// others run as written.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { get } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { benchNodes, nativeBuild, needed, root } from "./support.mjs";

const docs = readFileSync(join(root, "docs/web.md"), "utf8");
const webCheck = readFileSync(join(root, "scripts/web_check.sh"), "utf8");

// The commands of the indented blocks, comments taken off.
const commands = docs.split("\n").filter((line) => /^ {4}\S/.test(line))
  .map((line) => line.slice(4).replace(/\s+#\s.*$/, "").trim());

const cacheOf = (build) => readFileSync(needed(join(root, build, "CMakeCache.txt")), "utf8");
const configured = (build, options) => () => {
  const cache = cacheOf(build);
  assert.match(cache, /^CMAKE_TOOLCHAIN_FILE:\w+=.*cmake\/emscripten\.cmake$/m, build);
  for (const [name, value] of options) assert.match(cache, new RegExp(`^${name}:\\w+=${value}$`, "m"), `${build}: ${name}`);
};
const built = (build) => () => {
  for (const file of ["marvolt.js", "marvolt.wasm", "tools/network_bench.js"]) needed(join(root, build, file));
};
const inWebCheck = (text) => () => assert.ok(webCheck.includes(text), `scripts/web_check.sh runs ${text}`);

// GET / of a server started by the command; its headers.
async function serveCheck(command, extra) {
  const server = spawn("bash", ["-c", `${command} ${extra}`], { cwd: root, stdio: ["ignore", "pipe", "inherit"],
    detached: true });
  try {
    const url = await new Promise((resolve, reject) => {
      let text = "";
      server.stdout.on("data", (chunk) => {
        const match = /serving (http:\/\/\S+)/.exec((text += chunk));
        if (match) resolve(match[1]);
      });
      server.on("exit", (code) => reject(new Error(`${command} ended with ${code}: ${text}`)));
    });
    return await new Promise((resolve, reject) =>
      get(url, (response) => {
        response.resume();
        resolve({ status: response.statusCode, headers: response.headers });
      }).on("error", reject));
  } finally {
    process.kill(-server.pid);
  }
}

const checks = new Map([
  ["scripts/setup.sh emscripten node-acorn", () => {}], // the set-up that made these builds
  ["cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake", configured("build-wasm", [["MARVOLT_WEB_THREADS", "ON"]])],
  ["cmake --build build-wasm -j4 --target marvolt network_bench", built("build-wasm")],
  ["cmake -S . -B build-wasm-single -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DMARVOLT_WEB_THREADS=OFF",
    configured("build-wasm-single", [["MARVOLT_WEB_THREADS", "OFF"]])],
  ["cmake --build build-wasm-single -j4 --target marvolt network_bench", built("build-wasm-single")],
  ["cmake -S . -B build-wasm-scalar -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DMARVOLT_ARCH=wasm",
    configured("build-wasm-scalar", [["MARVOLT_ARCH", "wasm"]])],
  ["cmake --build build-wasm-scalar -j4 --target marvolt network_bench", built("build-wasm-scalar")],
  ["node build-wasm/marvolt.js bench", () =>
    assert.equal(benchNodes("node", [needed(join(root, "build-wasm/marvolt.js"))]), benchNodes(needed(join(nativeBuild, "marvolt"))))],
  ["scripts/web_package.sh build-wasm build-wasm-single", () => {
    inWebCheck("scripts/web_package.sh build-wasm build-wasm-single")();
    needed(join(root, "build-wasm/marvolt-0.1.0.tgz"));
  }],
  ["(cd web/app && npm ci)", () => {
    inWebCheck("(cd web/app && npm ci")();
    needed(join(root, "web/app/node_modules/chessground/package.json"));
  }],
  ["node web/app/scripts/build.mjs", () => {
    inWebCheck("node web/app/scripts/build.mjs")();
    for (const file of ["index.html", "engine/marvolt.wasm", "engine/marvolt.wasm.br", "engine/marvolt.wasm.gz"])
      needed(join(root, "build-wasm/app", file));
  }],
  ["(cd web/app && npm run serve)", async () => {
    const answer = await serveCheck("(cd web/app && npm run serve", "-- --port 0)");
    assert.equal(answer.status, 200);
    assert.equal(answer.headers["cross-origin-embedder-policy"], "require-corp");
  }],
]);

test("every command of docs/web.md has its check, and every check its command", () => {
  for (const command of commands) assert.ok(checks.has(command), `no check for: ${command}`);
  for (const command of checks.keys()) assert.ok(commands.includes(command), `not in docs/web.md: ${command}`);
});

test("the commands of docs/web.md do what it says", async () => {
  for (const command of commands) await checks.get(command)?.();
  // The server's option through npm, as the page says.
  assert.match(docs, /npm run serve -- --no-isolation/);
  const plain = await serveCheck("(cd web/app && npm run serve -- --no-isolation", "--port 0)");
  assert.equal(plain.status, 200);
  assert.equal(plain.headers["cross-origin-embedder-policy"], undefined);
});

test("the example of docs/web.md runs against the package", () => {
  const example = /```js\n([\s\S]*?)```/.exec(docs)[1];
  const folder = mkdtempSync(join(tmpdir(), "marvolt-docs-"));
  try {
    // The staged package under its own name, as an installed one would be.
    mkdirSync(join(folder, "node_modules"));
    symlinkSync(needed(join(root, "build-wasm/package")), join(folder, "node_modules/marvolt"), "dir");
    writeFileSync(join(folder, "example.mjs"), example);
    const run = spawnSync("node", [join(folder, "example.mjs")], { encoding: "utf8", timeout: 120000 });
    assert.equal(run.status, 0, run.stderr);
    assert.match(run.stdout, /^uciok$/m);
    assert.match(run.stdout, /^bestmove [a-h][1-8][a-h][1-8]/m);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
