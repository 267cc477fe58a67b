// The engine's Web Worker: picks the threaded engine when the page is
// cross-origin isolated (shared memory), the single-threaded one otherwise,
// downloads its .wasm while reporting the bytes, and passes UCI lines both
// ways. Lines that arrive before the engine runs wait in order.
"use strict";

let post = null;
const early = [];

function send(message) {
  self.postMessage(message);
}

async function download(url) {
  const response = await fetch(url, { credentials: "same-origin" });
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  // A compressed transfer's length is not the length of what arrives.
  const length = response.headers.get("Content-Encoding") ? 0 : Number(response.headers.get("Content-Length") || 0);
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  const chunks = [];
  let loaded = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    loaded += value.length;
    send({ type: "progress", loaded, total: length });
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
  const module = await WebAssembly.compile(await download(baseUrl + name + ".wasm"));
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
    onExit: (code) => send({ type: "exit", code }),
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
  } else if (message.type === "line") {
    if (post) post(message.line);
    else early.push(message.line);
  }
};
