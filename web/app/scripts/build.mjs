// Builds the page with Vite and puts the engine's files beside it, in
// engine/: node scripts/build.mjs [--engine DIR] [--out DIR]. DIR of the
// engine: the dist/ folder of the staged package (scripts/web_package.sh),
// by default ../../build-wasm/package/dist; the page goes to
// ../../build-wasm/app by default. The page is built into a fresh folder
// and renamed into place only when complete.
import { build } from "vite";
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(dirname(fileURLToPath(import.meta.url)));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return resolve(i >= 0 && args[i + 1] ? args[i + 1] : fallback);
};
const engineDir = option("--engine", join(here, "../../build-wasm/package/dist"));
const outDir = option("--out", join(here, "../../build-wasm/app"));

const needed = ["worker-browser.js", "marvolt.js", "marvolt.wasm", "marvolt.worker.js"];
for (const file of needed) {
  const path = join(engineDir, file);
  if (!existsSync(path) || !statSync(path).isFile()) {
    console.error(`build: ${path} is missing: build the engine and its package first (docs/web.md)`);
    process.exit(1);
  }
}

mkdirSync(dirname(outDir), { recursive: true });
const fresh = mkdtempSync(join(dirname(outDir), ".app-"));
try {
  await build({ root: here, logLevel: "warn", build: { outDir: fresh, emptyOutDir: true } });
  cpSync(engineDir, join(fresh, "engine"), { recursive: true });
  chmodSync(fresh, 0o755);
  rmSync(outDir, { recursive: true, force: true });
  renameSync(fresh, outDir);
} catch (error) {
  rmSync(fresh, { recursive: true, force: true });
  console.error(`build: ${error.message}`);
  process.exit(1);
}
console.log(`${outDir}: ${readdirSync(outDir).join(", ")}`);
