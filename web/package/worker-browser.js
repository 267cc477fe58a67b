// The engine's Web Worker: picks the threaded engine when the page is
// cross-origin isolated (shared memory), the single-threaded one otherwise,
// downloads its .wasm while reporting the bytes, and passes UCI lines both
// ways. Lines that arrive before the engine runs wait in order. The
// single-threaded engine's .wasm is rebuilt from the threaded one and a
// delta (delta.js): the network is downloaded once for both.
"use strict";

let post = null;
let ended = false;
const early = [];

function send(message) {
  self.postMessage(message);
}

// The engine's exit unwinds its stack with an ExitStatus, which is not an
// error of the page's; a trap or abort is reported once as the engine's end.
function endWith(code, reason) {
  if (ended) return;
  ended = true;
  send({ type: "exit", code, reason });
}
const isExit = (value) => !!value && (value.name === "ExitStatus" || /^Program terminated with exit/.test(value.message || ""));
// A search thread's trap arrives as its worker's error event, thrown on.
const messageOf = (value) => (value && value.message ? messageOf(value.error) || String(value.message) : "");
self.addEventListener("error", (event) => {
  event.preventDefault();
  if (isExit(event.error) || /Program terminated with exit/.test(event.message || "")) return;
  endWith(1, (messageOf(event.error) || String(event.message || "the engine failed")).replace(/^Uncaught /, ""));
});
self.addEventListener("unhandledrejection", (event) => {
  event.preventDefault();
  if (!isExit(event.reason)) endWith(1, String((event.reason && event.reason.message) || event.reason));
});

// The raw sizes of the engine's files (engine.json, written when the
// package is made): a compressed transfer does not say them.
async function sizes(baseUrl) {
  try {
    const response = await fetch(baseUrl + "engine.json", { credentials: "same-origin" });
    return response.ok ? await response.json() : {};
  } catch {
    return {};
  }
}

async function download(url, progress) {
  const response = await fetch(url, { credentials: "same-origin" });
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  const chunks = [];
  let loaded = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    loaded += value.length;
    progress(value.length);
  }
  const bytes = new Uint8Array(loaded);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return bytes;
}

async function start({ baseUrl, threads }) {
  const shared = typeof SharedArrayBuffer === "function" && self.crossOriginIsolated === true;
  const useThreads = threads && shared;
  const reason = useThreads
    ? ""
    : threads
      ? "the page is not cross-origin isolated (no SharedArrayBuffer), so the engine searches with one thread"
      : "the single-threaded engine was asked for";
  const name = useThreads ? "marvolt" : "marvolt-single";
  const script = baseUrl + name + ".js";
  importScripts(script);
  if (!useThreads) importScripts(baseUrl + "delta.js");
  const known = await sizes(baseUrl);
  const files = useThreads ? ["marvolt.wasm"] : ["marvolt.wasm", "marvolt-single.delta"];
  const total = files.every((file) => known[file] > 0) ? files.reduce((sum, file) => sum + known[file], 0) : 0;
  let loaded = 0;
  const progress = (bytes) => send({ type: "progress", loaded: (loaded += bytes), total });
  const parts = await Promise.all(files.map((file) => download(baseUrl + file, progress)));
  const binary = useThreads ? parts[0] : self.MarvoltDelta.applyDelta(parts[0], parts[1]);
  const module = await WebAssembly.compile(binary);
  const engine = await self.MarvoltEngine({
    arguments: [],
    mainScriptUrlOrBlob: script,
    locateFile: (file) => baseUrl + file,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
    print: (line) => send({ type: "line", line }),
    printErr: (line) => console.warn(line),
    onExit: (code) => endWith(code, code === 0 ? "" : `the engine exited with status ${code}`),
    onAbort: (what) => endWith(1, `the engine stopped: ${what}`),
  });
  post = (line) => engine.ccall("marvolt_post_line", null, ["string"], [line]);
  send({ type: "ready", threads: useThreads, reason });
  if (!useThreads) send({ type: "line", line: "info string " + reason[0].toUpperCase() + reason.slice(1) });
  for (const line of early.splice(0)) post(line);
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === "start") {
    start(message).catch((error) => send({ type: "error", message: String(error && error.message ? error.message : error) }));
  } else if (message.type === "line" && !ended) {
    if (post) post(message.line);
    else early.push(message.line);
  }
};
