// Bytes on the wire for a first visit of the page (an empty cache, until
// the engine is ready), raw (the file's size, for each request) and as
// sent (body and headers), per file and in all, with the
// project's server (web/app/scripts/serve.mjs) isolated (threaded engine)
// and not (single-threaded engine); a second run with a browser that takes
// no compression shows what an ordinary server would send. Then the npm
// tarball's size, packed and unpacked.
//   node tools/benchmarks/web_wire.mjs [page folder, default build-wasm/app] [tarball]
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { launchChromium, root, serve } from "../web/browser.mjs";

const app = process.argv[2] || join(root, "build-wasm/app");
const tarball = process.argv[3] || (() => {
  const dir = join(root, "build-wasm");
  const name = existsSync(dir) && readdirSync(dir).find((file) => /^marvolt-.*\.tgz$/.test(file));
  return name ? join(dir, name) : null;
})();
if (!existsSync(join(app, "index.html"))) {
  console.error(`web_wire: ${app}/index.html is missing: node web/app/scripts/build.mjs (docs/web.md)`);
  process.exit(1);
}

const mb = (n) => (n / 1e6).toFixed(2).padStart(7);
const browser = await launchChromium();

async function visit(url, encodings) {
  const context = await browser.newContext(encodings ? {} : { extraHTTPHeaders: { "Accept-Encoding": "identity" } });
  const files = new Map();
  context.on("requestfinished", async (request) => {
    const path = new URL(request.url()).pathname;
    const sizes = await request.sizes().catch(() => null);
    if (!sizes) return;
    const file = join(app, path.endsWith("/") ? path + "index.html" : path);
    const raw = existsSync(file) && statSync(file).isFile() ? statSync(file).size : 0;
    const entry = files.get(path) || { count: 0, raw: 0, sent: 0 };
    entry.count += 1;
    entry.raw += raw;
    entry.sent += sizes.responseBodySize + sizes.responseHeadersSize;
    files.set(path, entry);
  });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector("body[data-engine=ready]", { timeout: 120000 });
  await page.waitForTimeout(500);
  await context.close();
  return files;
}

for (const [label, extra] of [["cross-origin isolated, threads", []], ["not isolated, one thread", ["--no-isolation"]]]) {
  const { server, url } = await serve(app, extra);
  for (const encodings of [true, false]) {
    const files = await visit(url, encodings);
    console.log(`first visit, ${label}, ${encodings ? "compression taken (br, gzip)" : "no compression taken"}: MB raw, as sent`);
    let raw = 0, sent = 0;
    for (const [path, entry] of [...files].sort((a, b) => b[1].sent - a[1].sent)) {
      raw += entry.raw;
      sent += entry.sent;
      if (entry.sent > 20000) console.log(`  ${(path + (entry.count > 1 ? ` (${entry.count}×)` : "")).padEnd(40)} ${mb(entry.raw)} ${mb(entry.sent)}`);
    }
    console.log(`  ${"all " + files.size + " files".padEnd(36)} ${mb(raw)} ${mb(sent)}`);
  }
  server.kill();
}
await browser.close();

if (tarball) {
  const listing = execFileSync("tar", ["tzvf", tarball], { encoding: "utf8" });
  const unpacked = listing.trim().split("\n").reduce((sum, line) => sum + Number(line.split(/\s+/)[2] || 0), 0);
  console.log(`npm tarball ${tarball.slice(root.length + 1)}: ${mb(statSync(tarball).size)} MB packed, ${mb(unpacked)} MB unpacked`);
}
