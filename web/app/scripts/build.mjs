// Builds the page with Vite and puts the engine's files beside it, in
// engine/: node scripts/build.mjs [--engine DIR] [--out DIR]. DIR of the
// engine: the dist/ folder of the staged package (scripts/web_package.sh),
// by default ../../build-wasm/package/dist; the page goes to
// ../../build-wasm/app by default. Every file worth it gets a .br and a
// .gz beside it, which scripts/serve.mjs (or any server that can) sends to
// a browser that takes them. The page is built into a fresh folder and
// renamed into place only when complete.
import { build } from "vite";
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync,
  statSync, writeFileSync } from "node:fs";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { brotliCompress, constants, gzip } from "node:zlib";

const here = dirname(dirname(fileURLToPath(import.meta.url)));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return resolve(i >= 0 && args[i + 1] ? args[i + 1] : fallback);
};
const engineDir = option("--engine", join(here, "../../build-wasm/package/dist"));
const outDir = option("--out", join(here, "../../build-wasm/app"));

const needed = ["worker-browser.js", "delta.js", "engine.json", "marvolt.js", "marvolt.wasm", "marvolt.worker.js",
  "marvolt-single.js", "marvolt-single.delta"];
for (const file of needed) {
  const path = join(engineDir, file);
  if (!existsSync(path) || !statSync(path).isFile()) {
    console.error(`build: ${path} is missing: build the engine and its package first (docs/web.md)`);
    process.exit(1);
  }
}

const compressible = new Set([".html", ".js", ".mjs", ".css", ".json", ".svg", ".wasm", ".delta"]);
const brotli = promisify(brotliCompress), gzipAsync = promisify(gzip);

function filesOf(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesOf(join(dir, entry.name)) : [join(dir, entry.name)]);
}

// Brotli at its best (the engine's 21 MB take most of a minute) and gzip -9,
// kept only when smaller.
async function precompress(dir) {
  const jobs = filesOf(dir).filter((file) => compressible.has(extname(file)) && statSync(file).size >= 1024)
    .map(async (file) => {
      const data = readFileSync(file);
      const [br, gz] = await Promise.all([
        brotli(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 24,
          [constants.BROTLI_PARAM_SIZE_HINT]: data.length } }),
        gzipAsync(data, { level: 9 }),
      ]);
      if (br.length < data.length) writeFileSync(file + ".br", br);
      if (gz.length < data.length) writeFileSync(file + ".gz", gz);
    });
  await Promise.all(jobs);
}

mkdirSync(dirname(outDir), { recursive: true });
const fresh = mkdtempSync(join(dirname(outDir), ".app-"));
try {
  await build({ root: here, logLevel: "warn", build: { outDir: fresh, emptyOutDir: true } });
  cpSync(engineDir, join(fresh, "engine"), { recursive: true });
  await precompress(fresh);
  chmodSync(fresh, 0o755);
  rmSync(outDir, { recursive: true, force: true });
  renameSync(fresh, outDir);
} catch (error) {
  rmSync(fresh, { recursive: true, force: true });
  console.error(`build: ${error.message}`);
  process.exit(1);
}
console.log(`${outDir}: ${readdirSync(outDir).join(", ")}`);
