// Headless Chromium and the page's static server for the web tests and
// benchmarks: Chromium is MARVOLT_CHROMIUM or the chromium found on PATH,
// started through playwright-core (from web/app's packages) with the flags
// that keep it off the network, which this kind of machine closes.
import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { createRequire } from "node:module";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const appRequire = createRequire(join(root, "web/app/package.json"));

export function findChromium() {
  if (process.env.MARVOLT_CHROMIUM) return process.env.MARVOLT_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter))
    for (const name of ["chromium", "chromium-browser"])
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not in this folder, or not executable: try the next
      }
  throw new Error("no chromium on PATH (scripts/setup.sh chromium), nor MARVOLT_CHROMIUM");
}

export function launchChromium() {
  const { chromium } = appRequire("playwright-core");
  return chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// web/app/scripts/serve.mjs for a folder on a free port; resolves with the
// server's process and address once it listens.
export function serve(dir, extra = []) {
  const server = spawn("node", [join(root, "web/app/scripts/serve.mjs"), "--dir", dir, "--port", "0", ...extra], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((done, fail) => {
    let text = "";
    server.stdout.on("data", (chunk) => {
      const match = /serving (http:\/\/\S+)/.exec((text += chunk));
      if (match) done({ server, url: match[1] });
    });
    server.on("exit", (code) => fail(new Error(`the server for ${dir} ended with ${code}`)));
  });
}
