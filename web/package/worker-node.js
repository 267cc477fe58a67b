// The engine's worker thread under Node: the threaded engine of dist/ (Node
// always has shared memory) or, when asked, the single-threaded one, whose
// .wasm is rebuilt from the threaded one and a delta (delta.js); UCI lines
// passed both ways. Lines that arrive before the engine runs wait in order.
"use strict";
const { parentPort, workerData } = require("node:worker_threads");
const { readFileSync } = require("node:fs");
const path = require("node:path");

const dist = path.join(__dirname, "dist");
const threads = !(workerData && workerData.threads === false);
const name = threads ? "marvolt" : "marvolt-single";
let post = null;
let ended = false;
const early = [];
parentPort.on("message", (message) => {
  if (message.type !== "line" || ended) return;
  if (post) post(message.line);
  else early.push(message.line);
});

function endWith(code, reason) {
  if (ended) return;
  ended = true;
  parentPort.postMessage({ type: "exit", code, reason });
}

function binary() {
  const threaded = readFileSync(path.join(dist, "marvolt.wasm"));
  if (threads) return threaded;
  const { applyDelta } = require(path.join(dist, "delta.js"));
  return applyDelta(threaded, readFileSync(path.join(dist, "marvolt-single.delta")));
}

const factory = require(path.join(dist, name + ".js"));
factory({
  arguments: [],
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(binary(), imports).then(({ instance, module }) => receive(instance, module),
      (error) => parentPort.postMessage({ type: "error", message: String(error) }));
    return {};
  },
  print: (line) => parentPort.postMessage({ type: "line", line }),
  printErr: (line) => process.stderr.write(line + "\n"),
  onExit: (code) => endWith(code, code === 0 ? "" : `the engine exited with status ${code}`),
  onAbort: (what) => endWith(1, `the engine stopped: ${what}`),
}).then(
  (engine) => {
    post = (line) => engine.ccall("marvolt_post_line", null, ["string"], [line]);
    parentPort.postMessage({
      type: "ready",
      threads,
      reason: threads ? "" : "the single-threaded engine was asked for",
    });
    for (const line of early.splice(0)) post(line);
  },
  (error) => parentPort.postMessage({ type: "error", message: String(error) }),
);
