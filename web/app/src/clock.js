// How a game is timed: a fixed time a move for the engine ("move:2", the
// casual levels), or clocks with an increment ("clock:5+2"), which the
// engine plays as a tournament player would. The clocks count down the
// side to move; now() is the time in milliseconds.
export function parseMode(value) {
  const [kind, amount] = String(value).split(":");
  if (kind === "move") return { kind, seconds: Math.max(0.1, Number(amount) || 2) };
  const [minutes, increment] = (amount || "5+2").split("+").map(Number);
  return { kind: "clock", minutes: Math.max(0.1, minutes || 5), increment: Math.max(0, increment || 0) };
}

export const clockText = (ms) => {
  const tenths = ms < 10000 && ms > 0;
  const s = tenths ? Math.max(0, Math.ceil(ms / 100) / 10) : Math.max(0, Math.ceil(ms / 1000));
  const m = Math.floor(s / 60);
  return tenths ? `0:0${s.toFixed(1)}` : `${m}:${String(s % 60).padStart(2, "0")}`;
};

export class Clocks {
  constructor(mode, now = () => performance.now()) {
    this.mode = mode;
    this.now = now;
    const base = mode.kind === "clock" ? mode.minutes * 60000 : 0;
    this.left = { w: base, b: base };
    this.running = null; // the side whose clock runs
    this.since = 0;
  }

  get timed() {
    return this.mode.kind === "clock";
  }

  remaining(side) {
    const left = this.left[side];
    return this.running === side ? left - (this.now() - this.since) : left;
  }

  // The side to move's clock starts; the other's stops with its increment.
  start(side) {
    const now = this.now();
    if (this.running && this.running !== side) {
      this.left[this.running] -= now - this.since;
      if (this.timed) this.left[this.running] += this.mode.increment * 1000;
    }
    this.running = side;
    this.since = now;
  }

  stop() {
    if (this.running) this.left[this.running] -= this.now() - this.since;
    this.running = null;
  }

  // The side out of time, if any.
  flagged() {
    return this.timed && this.running && this.remaining(this.running) <= 0 ? this.running : null;
  }

  // The engine's "go" for its move.
  goCommand() {
    if (!this.timed) return `go movetime ${Math.round(this.mode.seconds * 1000)}`;
    const inc = this.mode.increment * 1000;
    const w = Math.max(1, Math.round(this.remaining("w"))), b = Math.max(1, Math.round(this.remaining("b")));
    return `go wtime ${w} btime ${b} winc ${inc} binc ${inc}`;
  }
}
