// Where the web tests find the builds: MARVOLT_NATIVE_BUILD (default
// build), MARVOLT_WASM_BUILD (the threaded WebAssembly build, default
// build-wasm, with its package staged by scripts/web_package.sh) and
// MARVOLT_WASM_BUILDS (every WebAssembly build whose bench is checked,
// separated by spaces; default the threaded one), relative to the source tree.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const fromRoot = (path) => resolve(root, path);

export const nativeBuild = fromRoot(process.env.MARVOLT_NATIVE_BUILD || "build");
export const wasmBuild = fromRoot(process.env.MARVOLT_WASM_BUILD || "build-wasm");
export const wasmBuilds = (process.env.MARVOLT_WASM_BUILDS || wasmBuild).split(/\s+/).filter(Boolean).map(fromRoot);

// A file the tests need; a missing one fails the test with what to build.
export function needed(path) {
  if (!existsSync(path)) throw new Error(`${path} is missing: build it first (docs/web.md)`);
  return path;
}

export function nodesSearched(output) {
  const match = /^Nodes searched\s*:\s*(\d+)$/m.exec(output);
  if (!match) throw new Error(`no node count in:\n${output}`);
  return Number(match[1]);
}

// The node count of "bench", whose report goes to standard error.
export function benchNodes(command, args = []) {
  const run = spawnSync(command, [...args, "bench"], { encoding: "utf8", timeout: 600000 });
  if (run.status !== 0) throw new Error(`${command} ${args.join(" ")} bench: status ${run.status}\n${run.stderr}`);
  return nodesSearched(run.stdout + run.stderr);
}
