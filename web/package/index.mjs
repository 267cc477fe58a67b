// Marvolt in a Web Worker (browser) or a worker thread (Node), spoken to in
// UCI by messages: engine.send("go depth 12"), and a listener for every line
// the engine writes. The engine's files (marvolt.js, marvolt.wasm,
// marvolt.worker.js, marvolt-single.js and .delta, delta.js, engine.json,
// worker-browser.js) are in the package's dist/ folder; a page serves them
// from one folder of its own and names it as baseUrl.

// Names kept out of bundlers' sight: a page's bundle must not take in the
// Node worker, and the engine's files are served as they are.
const nodeWorkerFile = "./worker-node.js";
const distFolder = "./dist/";
const workerThreads = "node:worker_threads";

/** @import { Engine as DeclaredEngine, EngineOptions, EngineReady } from "./index.mjs" */
/** @typedef {Worker | import("node:worker_threads").Worker} EngineWorker */
/**
 * Accepts only never: the check (tsc, scripts/check_style.sh) that every
 * public member of the class below is declared in index.d.mts, which the
 * class implements.
 * @template {never} T
 * @typedef {T} Nothing
 */
/** @typedef {Nothing<Exclude<keyof Engine, keyof DeclaredEngine>>} UndeclaredMembers */
/**
 * What the engine's worker posts.
 * @typedef {{ type: "line", line: string } | { type: "progress", loaded: number, total: number }
 *   | { type: "ready", threads: boolean, reason: string } | { type: "error", message: string }
 *   | { type: "exit", code: number, reason?: string }} WorkerMessage
 */

const isNode = typeof process === "object" && typeof process.versions === "object" && !!process.versions.node &&
  typeof window === "undefined";

/** @implements {DeclaredEngine} */
export class Engine {
  /** @type {EngineWorker} */
  #worker;
  /** @type {Set<(line: string) => void>} */
  #listeners = new Set();
  /** @type {Set<(loaded: number, total: number) => void>} */
  #progressListeners = new Set();
  /** @type {number | null} */
  #exitCode = null;
  /** @type {(code: number) => void} */
  #resolveExit = () => {};
  /** @type {(error: unknown, value: string | number) => void} */
  #onListenerError;

  /**
   * @param {EngineWorker} worker
   * @param {EngineOptions} [options]
   */
  constructor(worker, options = {}) {
    this.#worker = worker;
    this.exitReason = "";
    this.#onListenerError = options.onListenerError || ((error) => console.error("marvolt: a listener failed:", error));
    if (options.onProgress) this.#progressListeners.add(options.onProgress);
    /** @type {Promise<number>} */
    this.exited = new Promise((resolve) => (this.#resolveExit = resolve));
    /** @type {(ready: EngineReady) => void} */
    let resolveReady;
    /** @type {(error: Error) => void} */
    let rejectReady;
    /** @type {Promise<EngineReady>} */
    this.ready = new Promise((resolve, reject) => {
      resolveReady = resolve;
      rejectReady = reject;
    });
    /** @param {WorkerMessage} message */
    const onMessage = (message) => {
      switch (message.type) {
        case "line":
          for (const listener of [...this.#listeners]) this.#call(listener, message.line);
          break;
        case "progress":
          for (const listener of [...this.#progressListeners]) this.#call(listener, message.loaded, message.total);
          break;
        case "ready":
          this.threads = message.threads;
          resolveReady({ threads: message.threads, reason: message.reason });
          break;
        case "error":
          rejectReady(new Error(message.message));
          this.#finish(1, message.message);
          break;
        case "exit":
          rejectReady(new Error(message.reason || `the engine exited with status ${message.code}`));
          this.#finish(message.code, message.reason || "");
          break;
      }
    };
    // The engine's end in any way (a trap, an exit, its worker gone) resolves
    // exited; the error is not left uncaught for the page.
    if (isNode) {
      const thread = /** @type {import("node:worker_threads").Worker} */ (worker);
      thread.on("message", onMessage);
      thread.on("error", (error) => {
        rejectReady(error);
        this.#finish(1, String(error && error.message ? error.message : error));
      });
      thread.on("exit", (code) => this.#finish(code, code === 0 ? "" : `the engine's worker ended with status ${code}`));
    } else {
      const page = /** @type {Worker} */ (worker);
      page.onmessage = (event) => onMessage(event.data);
      page.onerror = (event) => {
        event.preventDefault();
        const reason = event.message || "the engine's worker failed";
        rejectReady(new Error(reason));
        this.#finish(1, reason);
      };
    }
    // Never an unhandled rejection of its own when nobody waits for ready.
    this.ready.catch(() => {});
  }

  // A listener that throws is reported and does not keep the line from the others.
  /**
   * @param {(...values: any[]) => void} listener
   * @param {...(string | number)} values
   */
  #call(listener, ...values) {
    try {
      listener(...values);
    } catch (error) {
      try {
        this.#onListenerError(error, values[0]);
      } catch {
        // a failing error handler has nobody left to tell
      }
    }
  }

  /**
   * @param {number} code
   * @param {string} reason
   */
  #finish(code, reason) {
    if (this.#exitCode !== null) return;
    this.#exitCode = code;
    this.exitReason = reason;
    // The browser's worker and its threads' workers go with the engine.
    if (!isNode) this.#worker.terminate();
    this.#resolveExit(code);
  }

  // Whether the engine has ended (exited resolved).
  get ended() {
    return this.#exitCode !== null;
  }

  // One or more UCI lines (separated by line ends).
  /** @param {string} text */
  send(text) {
    if (this.#exitCode !== null) throw new Error("the engine has ended");
    for (const line of String(text).split(/\r?\n/)) if (line.trim()) this.#worker.postMessage({ type: "line", line });
  }

  // Called with every line the engine writes, without its line end.
  /** @param {(line: string) => void} listener */
  addListener(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }
  /** @param {(line: string) => void} listener */
  removeListener(listener) {
    this.#listeners.delete(listener);
  }
  // Called with the bytes of the engine's download so far and their total
  // (0 when the server does not say).
  /** @param {(loaded: number, total: number) => void} listener */
  addProgressListener(listener) {
    this.#progressListeners.add(listener);
    return () => this.#progressListeners.delete(listener);
  }

  // The next line that starts with the text (or that the function accepts);
  // rejects after timeoutMs (0: never) or when the engine ends first.
  /**
   * @param {string | ((line: string) => boolean)} match
   * @returns {Promise<string>}
   */
  waitFor(match, timeoutMs = 0) {
    const test = typeof match === "function" ? match : (/** @type {string} */ line) => line.startsWith(match);
    return new Promise((resolve, reject) => {
      /** @type {ReturnType<typeof setTimeout> | null} */
      let timer = null;
      let done = false;
      /**
       * @param {(value: any) => void} action
       * @param {any} value
       */
      const settle = (action, value) => {
        if (done) return;
        done = true;
        remove();
        if (timer) clearTimeout(timer);
        action(value);
      };
      const remove = this.addListener((line) => {
        if (test(line)) settle(resolve, line);
      });
      if (timeoutMs > 0)
        timer = setTimeout(() => settle(reject, new Error(`no line matching ${match} within ${timeoutMs} ms`)), timeoutMs);
      this.exited.then(() => settle(reject, new Error(`the engine has ended${this.exitReason ? ": " + this.exitReason : ""}`)));
    });
  }

  // "quit": the engine ends its search, answers with its bestmove and
  // stops; resolves with its exit status.
  quit() {
    if (this.#exitCode === null) this.#worker.postMessage({ type: "line", line: "quit" });
    return this.exited;
  }

  // Ends the worker at once.
  terminate() {
    this.#worker.terminate();
    this.#finish(1, "terminated");
  }
}

// Starts the engine. options.baseUrl (browser): the URL of the folder that
// serves the files of dist/ (default: dist/ beside this module).
// options.threads: false for the single-threaded engine even where shared
// memory is available. options.onProgress(loaded, total): the download.
// options.onListenerError(error, line): a listener threw (default: console.error).
/**
 * @param {EngineOptions} [options]
 * @returns {Promise<Engine>}
 */
export async function createEngine(options = {}) {
  if (isNode) {
    const { Worker } = await import(/* @vite-ignore */ workerThreads);
    const worker = new Worker(new URL(nodeWorkerFile, import.meta.url), {
      workerData: { threads: options.threads !== false },
    });
    return new Engine(worker, options);
  }
  const base = options.baseUrl ? new URL(options.baseUrl, location.href) : new URL(distFolder, import.meta.url);
  const folder = base.href.endsWith("/") ? base.href : base.href + "/";
  const worker = new Worker(folder + "worker-browser.js");
  worker.postMessage({ type: "start", baseUrl: folder, threads: options.threads !== false });
  return new Engine(worker, options);
}
