// Time from a page's start (navigation) to the engine's first bestmove, in
// headless Chromium: the page of the staged package (build-wasm/package,
// served by web/app/scripts/serve.mjs) starts the engine through the
// package, sends "uci" and "go depth 10", and notes when the engine was
// ready and when its bestmove came; isolated (threaded engine) and not
// (single-threaded engine). Medians of the runs; the browser cache is
// empty each time (a new context).
//   node tools/benchmarks/web_load.mjs [runs, default 3]
import { join } from "node:path";
import { launchChromium, root, serve } from "../../scripts/browser.mjs";

const runs = Number(process.argv[2] || 3);
// The package with both engines, as a page would serve it.
const pkg = join(root, "build-wasm/package");

const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await launchChromium();
console.log("page start to the engine's first bestmove, ms (median of " + runs + "): ready, bestmove of go depth 10");
for (const [label, extra] of [["cross-origin isolated, threads", []], ["not isolated, one thread", ["--no-isolation"]]]) {
  const { server, url } = await serve(pkg, extra);
  const ready = [], best = [];
  for (let i = 0; i < runs; ++i) {
    const context = await browser.newContext();
    const page = await context.newPage();
    // Any same-origin document will do as the page: the server's answer for a missing file.
    await page.goto(url + "blank");
    const times = await page.evaluate(async () => {
      const { createEngine } = await import("/index.mjs");
      const engine = await createEngine({ baseUrl: "/dist/" });
      await engine.ready;
      const readyAt = performance.now();
      engine.send("uci\nposition startpos\ngo depth 10");
      await engine.waitFor("bestmove");
      const bestAt = performance.now();
      engine.terminate();
      return [readyAt, bestAt];
    });
    ready.push(times[0]);
    best.push(times[1]);
    await context.close();
  }
  console.log(`  ${label.padEnd(32)} ${median(ready).toFixed(0).padStart(6)} ${median(best).toFixed(0).padStart(6)}`);
  server.kill();
}
await browser.close();
