// A static server for the built page that makes it cross-origin isolated
// (so that the engine's threads have shared memory):
//   node scripts/serve.mjs [--dir DIR] [--port N] [--host H] [--no-isolation]
// Defaults: ../../build-wasm/app, port 8080, host 127.0.0.1. --no-isolation
// leaves the isolation headers out, as an ordinary server would: the page
// then runs the single-threaded engine. Port 0 takes a free one; the
// address is printed as "serving http://...".
import { createServer } from "node:http";
import { createReadStream, realpathSync, statSync } from "node:fs";
import { dirname, extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(dirname(fileURLToPath(import.meta.url)));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && args[i + 1] !== undefined ? args[i + 1] : fallback;
};
const root = realpathSync(resolve(option("--dir", join(here, "../../build-wasm/app"))));
const port = Number(option("--port", "8080"));
const host = option("--host", "127.0.0.1");
const isolated = !args.includes("--no-isolation");

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
};

// Only files inside the root are served: the path is decoded, resolved and
// its real location (links followed) checked.
function fileFor(url) {
  let path;
  try {
    path = decodeURIComponent(new URL(url, "http://x").pathname);
  } catch {
    return null;
  }
  if (path.includes("\0")) return null;
  let file = resolve(root, "." + path);
  try {
    if (statSync(file).isDirectory()) file = join(file, "index.html");
    file = realpathSync(file);
    if (file !== root && !file.startsWith(root + sep)) return null;
    return statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

const server = createServer((request, response) => {
  const headers = { "Cache-Control": "no-cache", "X-Content-Type-Options": "nosniff" };
  if (isolated) {
    headers["Cross-Origin-Opener-Policy"] = "same-origin";
    headers["Cross-Origin-Embedder-Policy"] = "require-corp";
    headers["Cross-Origin-Resource-Policy"] = "same-origin";
  }
  if (request.method !== "GET" && request.method !== "HEAD") {
    response.writeHead(405, headers).end();
    return;
  }
  const file = fileFor(request.url);
  if (!file) {
    response.writeHead(404, { ...headers, "Content-Type": "text/plain" }).end("not found\n");
    return;
  }
  headers["Content-Type"] = types[extname(file)] || "application/octet-stream";
  headers["Content-Length"] = String(statSync(file).size);
  response.writeHead(200, headers);
  if (request.method === "HEAD") response.end();
  else createReadStream(file).on("error", () => response.destroy()).pipe(response);
});
server.listen(port, host, () => {
  const address = server.address();
  console.log(`serving http://${host}:${address.port}/ from ${root}${isolated ? " (cross-origin isolated)" : ""}`);
});
