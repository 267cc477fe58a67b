// The engine's worker thread under Node: the threaded engine of dist/ (Node
// always has shared memory), UCI lines passed both ways. Lines that arrive
// before the engine runs wait in order.
"use strict";
const { parentPort, workerData } = require("node:worker_threads");
const path = require("node:path");

const name = workerData && workerData.threads === false ? "marvolt-single" : "marvolt";
let post = null;
const early = [];
parentPort.on("message", (message) => {
  if (message.type !== "line") return;
  if (post) post(message.line);
  else early.push(message.line);
});

const factory = require(path.join(__dirname, "dist", name + ".js"));
factory({
  arguments: [],
  print: (line) => parentPort.postMessage({ type: "line", line }),
  printErr: (line) => process.stderr.write(line + "\n"),
  onExit: (code) => parentPort.postMessage({ type: "exit", code }),
}).then(
  (engine) => {
    post = (line) => engine.ccall("marvolt_post_line", null, ["string"], [line]);
    parentPort.postMessage({
      type: "ready",
      threads: name === "marvolt",
      reason: name === "marvolt" ? "" : "the single-threaded engine was asked for",
    });
    for (const line of early.splice(0)) post(line);
  },
  (error) => parentPort.postMessage({ type: "error", message: String(error) }),
);
