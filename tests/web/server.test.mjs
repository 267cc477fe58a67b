// The page's server (web/app/scripts/serve.mjs) on a folder of its own:
// precompressed files by Accept-Encoding, a file not sent again when asked
// by its date, no dot files, nothing outside the
// folder by "..", by a link, or by a link swapped in and out while
// requests run.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, renameSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { serve } from "../../scripts/browser.mjs";

const work = mkdtempSync(join(tmpdir(), "marvolt-serve-"));
const site = join(work, "site");
const secret = join(work, "secret");
let server, url;

before(async () => {
  mkdirSync(join(site, "sub"), { recursive: true });
  mkdirSync(secret);
  writeFileSync(join(site, "index.html"), "<p>page</p>");
  writeFileSync(join(site, "app.js"), "console.log('plain');\n".repeat(100));
  writeFileSync(join(site, "app.js.gz"), gzipSync("console.log('gzip');\n"));
  writeFileSync(join(site, "app.js.br"), "brotli bytes");
  writeFileSync(join(site, ".env"), "TOKEN=1");
  writeFileSync(join(site, "sub", "inner.txt"), "inner");
  writeFileSync(join(secret, "inner.txt"), "SECRET, longer than the inner file");
  symlinkSync(join(secret, "inner.txt"), join(site, "out-link.txt"));
  symlinkSync(join(site, "index.html"), join(site, "in-link.html"));
  ({ server, url } = await serve(site));
});

after(() => {
  server?.kill();
  rmSync(work, { recursive: true, force: true });
});

// GET with raw headers and the whole body; no decoding of the body.
function get(path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url + path.replace(/^\//, ""), { headers, agent: false }, (res) => {
      const chunks = [];
      res.on("data", (chunk) => chunks.push(chunk));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on("error", reject);
    });
    req.on("error", reject);
    req.end();
  });
}

test("each encoding the browser takes, the best first, with Vary", async () => {
  const cases = [
    ["gzip, deflate, br, zstd", "br", "brotli bytes"],
    ["gzip;q=1, br;q=0", "gzip", null],
    ["identity", undefined, "console.log('plain');\n".repeat(100)],
    [undefined, undefined, "console.log('plain');\n".repeat(100)],
  ];
  for (const [accept, encoding, body] of cases) {
    const answer = await get("/app.js", accept ? { "Accept-Encoding": accept } : {});
    assert.equal(answer.status, 200);
    assert.equal(answer.headers["content-encoding"], encoding, accept);
    assert.equal(answer.headers["vary"], "Accept-Encoding");
    assert.equal(answer.headers["content-type"], "text/javascript; charset=utf-8", "the type of the file asked for");
    assert.equal(Number(answer.headers["content-length"]), answer.body.length);
    if (body) assert.equal(answer.body.toString(), body);
  }
  const page = await get("/");
  assert.equal(page.body.toString(), "<p>page</p>");
  const again = await get("/", { "If-Modified-Since": page.headers["last-modified"] });
  assert.equal(again.status, 304, "a file asked again by its date");
  assert.equal(again.body.length, 0);
  assert.equal((await get("/", { "If-Modified-Since": "Thu, 01 Jan 1998 00:00:00 GMT" })).status, 200);
  assert.equal((await get("/in-link.html")).status, 200, "a link inside the folder");
  assert.equal((await get("/sub/inner.txt")).body.toString(), "inner");
});

test("no dot file, nothing outside the folder", async () => {
  for (const path of ["/.env", "/%2eenv", "/sub/../.env", "/../secret/inner.txt", "/%2e%2e/secret/inner.txt",
    "/out-link.txt", "/sub%2f..%2f..%2fsecret%2finner.txt", "/nothing"])
    assert.equal((await get(path)).status, 404, path);
});

test("a link swapped in and out under requests never leads outside", async () => {
  // sub is a folder, then a link to the secret folder, and back, in a loop.
  const real = join(site, "sub"), parked = join(work, "sub-real"), link = join(work, "sub-link");
  symlinkSync(secret, link);
  let swapping = true;
  const swapper = (async () => {
    let linked = false;
    while (swapping) {
      if (linked) {
        renameSync(real, link); // the link goes back aside
        renameSync(parked, real);
      } else {
        renameSync(real, parked);
        renameSync(link, real);
      }
      linked = !linked;
      await new Promise((resolve) => setImmediate(resolve));
    }
    if (linked) {
      renameSync(real, link);
      renameSync(parked, real);
    }
  })();
  const seen = { inner: 0, missing: 0 };
  for (let i = 0; i < 1500; ++i) {
    const answer = await get("/sub/inner.txt");
    assert.doesNotMatch(answer.body.toString(), /SECRET/);
    if (answer.status === 200) {
      assert.equal(answer.body.toString(), "inner");
      assert.equal(Number(answer.headers["content-length"]), 5);
      ++seen.inner;
    } else ++seen.missing;
  }
  swapping = false;
  await swapper;
  assert.ok(seen.inner > 0 && seen.missing > 0, JSON.stringify(seen));
});
