// A static server for the built page that makes it cross-origin isolated
// (so that the engine's threads have shared memory):
//   node scripts/serve.mjs [--dir DIR] [--port N] [--host H] [--no-isolation]
// Defaults: ../../build-wasm/app, port 8080, host 127.0.0.1. --no-isolation
// leaves the isolation headers out, as an ordinary server would: the page
// then runs the single-threaded engine. Port 0 takes a free one; the
// address is printed as "serving http://...".
//
// A file beside another with .br or .gz added (scripts/build.mjs makes
// them) is sent in its place to a browser that takes that encoding. Only
// files inside the folder are sent, never a dot file: each file is opened
// once, the open file's own path (Linux: /proc/self/fd) checked, and the
// answer sent from that handle (its length from fstat), so that a link
// swapped in meanwhile can lead neither outside nor to another length.
import { createServer } from "node:http";
import { closeSync, constants, createReadStream, fstatSync, lstatSync, openSync, readlinkSync, realpathSync } from "node:fs";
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
const encodings = [["br", ".br"], ["gzip", ".gz"]];
const hasProcFd = (() => {
  try {
    readlinkSync("/proc/self/fd/0");
    return true;
  } catch {
    return false;
  }
})();

// The path's names below the root, or null for anything but plain names
// (no "..", no empty name, no dot file).
function namesOf(url) {
  let path;
  try {
    path = decodeURIComponent(new URL(url, "http://x").pathname);
  } catch {
    return null;
  }
  if (path.includes("\0") || path.includes("\\")) return null;
  const names = path.split("/").slice(1);
  if (names[names.length - 1] === "") names[names.length - 1] = "index.html";
  return names.every((name) => name && !name.startsWith(".")) ? names : null;
}

const inside = (path) => path === root || path.startsWith(root + sep);

// Opens root/names as a regular file and returns { fd, size }, or null.
// The open file's real path (what the handle is, links followed) must be
// inside the root and free of dot names. Without /proc, no name on the way
// may be a link (lstat for each, O_NOFOLLOW for the last).
function openFile(names) {
  const path = join(root, ...names);
  if (!hasProcFd) {
    let at = root;
    for (const name of names) {
      at = join(at, name);
      try {
        if (lstatSync(at).isSymbolicLink()) return null;
      } catch {
        return null;
      }
    }
  }
  let fd;
  try {
    fd = openSync(path, constants.O_RDONLY | constants.O_NONBLOCK | (hasProcFd ? 0 : constants.O_NOFOLLOW));
  } catch {
    return null;
  }
  try {
    const stat = fstatSync(fd);
    if (!stat.isFile()) throw new Error("not a file");
    if (hasProcFd) {
      const real = readlinkSync(`/proc/self/fd/${fd}`);
      if (!inside(real) || real.slice(root.length).split(sep).some((name) => name.startsWith("."))) throw new Error("outside");
    }
    return { fd, size: stat.size, modified: stat.mtime };
  } catch {
    closeSync(fd);
    return null;
  }
}

function accepted(header) {
  const taken = new Set();
  for (const part of String(header || "").split(",")) {
    const [name, ...params] = part.trim().toLowerCase().split(";");
    const q = params.map((p) => p.trim()).find((p) => p.startsWith("q="));
    if (name && !(q && Number(q.slice(2)) === 0)) taken.add(name);
  }
  return taken;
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
  let names = namesOf(request.url);
  let file = names && openFile(names);
  if (!file && names && names[names.length - 1] !== "index.html") {
    // A folder: its index.html.
    const folder = [...names, "index.html"];
    file = openFile(folder);
    if (file) names = folder;
  }
  if (!file) {
    response.writeHead(404, { ...headers, "Content-Type": "text/plain" }).end("not found\n");
    return;
  }
  const last = names.length - 1;
  const taken = accepted(request.headers["accept-encoding"]);
  for (const [encoding, suffix] of encodings) {
    if (!taken.has(encoding)) continue;
    const compressed = openFile([...names.slice(0, last), names[last] + suffix]);
    if (!compressed) continue;
    closeSync(file.fd);
    file = compressed;
    headers["Content-Encoding"] = encoding;
    break;
  }
  headers["Vary"] = "Accept-Encoding";
  headers["Content-Type"] = types[extname(names[last])] || "application/octet-stream";
  // The engine's script, asked again by each search thread's worker, is
  // checked by its date and not sent again.
  headers["Last-Modified"] = file.modified.toUTCString();
  const since = Date.parse(request.headers["if-modified-since"] || "");
  if (since >= Math.floor(file.modified.getTime() / 1000) * 1000) {
    closeSync(file.fd);
    response.writeHead(304, headers).end();
    return;
  }
  headers["Content-Length"] = String(file.size);
  response.writeHead(200, headers);
  if (request.method === "HEAD" || file.size === 0) {
    closeSync(file.fd);
    response.end();
    return;
  }
  createReadStream("", { fd: file.fd, start: 0, end: file.size - 1, autoClose: true })
    .on("error", () => response.destroy())
    .pipe(response);
});
server.listen(port, host, () => {
  const address = server.address();
  console.log(`serving http://${host}:${address.port}/ from ${root}${isolated ? " (cross-origin isolated)" : ""}`);
});
