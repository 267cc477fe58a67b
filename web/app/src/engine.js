// The page's link to the engine: one search at a time, the options set so
// far remembered, and a watch on the engine's life. An engine that ends
// (a trap, an exit, its worker gone) or leaves an "isready" unanswered past
// the deadline is replaced by a new one with the same options, once
// automatically; the page is told in one line and resumes its work.
export class EngineEnded extends Error {}

export class EngineLink {
  #create;
  #engine = null;
  #options = new Map();
  #syncs = []; // unanswered isready: { resolve, reject, sentAt, quiet }
  #search = null; // { promise, resolve, reject }
  #heartbeat = null;
  #lastAutomaticRestart = -Infinity;

  // create(): a started package Engine. onLine(line): every line.
  // onStatus({ state, reason, ready }): "ready", "restarting", "dead".
  // onRestart(): after a new engine replaced a dead one.
  constructor({ create, onLine = () => {}, onStatus = () => {}, onRestart = () => {}, deadlineMs = 15000,
    heartbeatMs = 2000, restartSpacingMs = 60000, now = () => performance.now() }) {
    this.#create = create;
    Object.assign(this, { onLine, onStatus, onRestart, deadlineMs, heartbeatMs, restartSpacingMs, now });
    this.state = "starting";
    this.ready = null;
    this.restarts = 0;
  }

  get searching() {
    return this.#search !== null;
  }

  // Starts an engine: uci, the options remembered, isready.
  async start() {
    const engine = await this.#create();
    this.#engine = engine;
    engine.addListener((line) => this.#read(line));
    engine.exited.then(() => this.#died(engine, engine.exitReason || "it ended"));
    this.ready = await engine.ready;
    engine.send("uci");
    await engine.waitFor("uciok", this.deadlineMs);
    for (const [name, value] of this.#options) engine.send(`setoption name ${name} value ${value}`);
    await this.sync();
    this.state = "ready";
    clearInterval(this.#heartbeat);
    this.#heartbeat = setInterval(() => this.#check(), this.heartbeatMs);
    this.onStatus({ state: "ready", ready: this.ready });
    return this.ready;
  }

  send(text) {
    if (this.#engine && !this.#engine.ended) this.#engine.send(text);
  }

  setOption(name, value) {
    this.#options.set(name, String(value));
    this.send(`setoption name ${name} value ${value}`);
  }

  option(name) {
    return this.#options.get(name);
  }

  // Resolves at the engine's "readyok" to this "isready".
  sync(quiet = false) {
    if (!this.#engine || this.#engine.ended) return Promise.reject(new EngineEnded("no engine"));
    return new Promise((resolve, reject) => {
      this.#syncs.push({ resolve, reject, sentAt: this.now(), quiet });
      this.#engine.send("isready");
    });
  }

  // Sends the commands (a "go" among them); resolves with the bestmove line.
  search(commands) {
    if (this.#search) throw new Error("a search is running");
    if (this.state !== "ready") return Promise.reject(new EngineEnded("no engine"));
    let resolve, reject;
    const promise = new Promise((yes, no) => ((resolve = yes), (reject = no)));
    this.#search = { promise, resolve, reject };
    this.send(commands);
    return promise;
  }

  // Stops the running search and waits for its bestmove.
  async stop() {
    const search = this.#search;
    if (!search) return;
    this.send("stop");
    await search.promise.catch(() => {});
  }

  // A new engine by the user's hand, once the automatic one is spent.
  restart() {
    return this.#replace("restarted by hand", false);
  }

  // For tests: the running engine.
  get engine() {
    return this.#engine;
  }

  #read(line) {
    if (line === "readyok") {
      const sync = this.#syncs.shift();
      sync?.resolve();
      if (sync?.quiet) return; // the watch's own, not the page's
    } else if (line.startsWith("bestmove") && this.#search) {
      const { resolve } = this.#search;
      this.#search = null;
      resolve(line);
    }
    this.onLine(line);
  }

  // An isready now and then; the oldest unanswered one past the deadline is a dead engine.
  #check() {
    if (this.state !== "ready") return;
    const oldest = this.#syncs[0];
    if (oldest && this.now() - oldest.sentAt > this.deadlineMs) {
      this.#died(this.#engine, `no answer to isready within ${Math.round(this.deadlineMs / 1000)} s`);
      return;
    }
    if (!oldest) this.sync(true).catch(() => {});
  }

  #died(engine, reason) {
    // A death while starting is the start's failure, told by start() itself.
    if (engine !== this.#engine || this.state !== "ready") return;
    const automatic = this.now() - this.#lastAutomaticRestart > this.restartSpacingMs;
    this.#replace(reason, automatic);
  }

  async #replace(reason, automatic) {
    clearInterval(this.#heartbeat);
    const old = this.#engine;
    this.#engine = null;
    if (old && !old.ended) old.terminate();
    const ended = new EngineEnded(`the engine stopped: ${reason}`);
    for (const sync of this.#syncs.splice(0)) sync.reject(ended);
    const search = this.#search;
    this.#search = null;
    search?.reject(ended);
    if (!automatic && reason !== "restarted by hand") {
      this.state = "dead";
      this.onStatus({ state: "dead", reason });
      return;
    }
    if (automatic) this.#lastAutomaticRestart = this.now();
    this.state = "restarting";
    this.onStatus({ state: "restarting", reason });
    try {
      await this.start();
    } catch (error) {
      this.#engine?.terminate();
      this.#engine = null;
      this.state = "dead";
      this.onStatus({ state: "dead", reason: `the new engine did not start: ${error.message}` });
      return;
    }
    ++this.restarts;
    await this.onRestart();
  }
}
