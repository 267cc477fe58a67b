"""SPSA as fishtest runs it. Each iteration draws a Rademacher direction
delta (+1 or -1 per parameter), plays N game pairs of theta + c_k delta
(first) against theta - c_k delta (second) and moves
theta += a_k (W - L) / c_k delta, clamped to the bounds, with
  c_k = c / (k + 1)^gamma,  a_k = a / (A + k + 1)^alpha,
k the game pairs played before the iteration (fishtest's iteration is one
pair; a batch of N pairs uses the gains at its start). Over a run of P
planned pairs each parameter ends at c_end and a_end / c_end^2 = r_end:
  c = c_end P^gamma,  a = r_end c_end^2 (A + P)^alpha,  A = 0.1 P by default.
"""
import json
import math
import os
import random
import tempfile

ALPHA = 0.602
GAMMA = 0.101
FORMAT = "marvolt-spsa 1"


def gains(params, planned_pairs, big_a):
    """(a, c) of each parameter for a run of planned_pairs pairs."""
    return [(p.r_end * p.c_end ** 2 * (big_a + planned_pairs) ** ALPHA, p.c_end * planned_pairs ** GAMMA)
            for p in params]


def c_k(c, k):
    return c / (k + 1) ** GAMMA


def a_k(a, big_a, k):
    return a / (big_a + k + 1) ** ALPHA


def clamp(x, p):
    return min(max(x, p.min), p.max)


def direction(rng, n):
    return [1 if rng.getrandbits(1) else -1 for _ in range(n)]


def engine_value(x):
    """The integer an engine is given for a real value: the nearest, halves up."""
    return int(math.floor(x + 0.5))


def perturbed(theta, params, cs, delta, sign):
    """theta + sign c_k delta within the bounds, as the engine's integers."""
    return [engine_value(clamp(t + sign * c * d, p)) for t, p, c, d in zip(theta, params, cs, delta)]


def updated(theta, params, a_s, cs, delta, score):
    """One step along the gradient estimate score / (2 c_k) delta, with the
    gain 2 a_k (score: the first engine's wins less its losses)."""
    return [clamp(t + a / c * score * d, p) for t, p, a, c, d in zip(theta, params, a_s, cs, delta)]


class Run:
    """A tuning run: its parameters and settings, and after each iteration
    theta, the random generator, the counts and theta's path."""

    SETTINGS = ("iterations", "pairs", "a_ratio", "seed")

    def __init__(self, params, iterations, pairs, a_ratio, seed):
        self.params = params
        self.settings = {"iterations": iterations, "pairs": pairs, "a_ratio": a_ratio, "seed": seed}
        self.iteration = 0
        self.theta = [p.start for p in params]
        self.rng = random.Random(seed)
        self.wdl = [0, 0, 0]
        self.pentanomial = [0] * 5
        self.faults = {}  # by side and kind, as matches.fault_kinds gives them
        self.elapsed = 0.0
        self.history = [list(self.theta)]

    @property
    def planned_pairs(self):
        return self.settings["iterations"] * self.settings["pairs"]

    @property
    def big_a(self):
        return self.settings["a_ratio"] * self.planned_pairs

    @property
    def done(self):
        return self.iteration >= self.settings["iterations"]

    def plan(self):
        """The next iteration's direction, c_k and a_k per parameter. Draws
        from the generator, which the state holds as it was before."""
        k = self.iteration * self.settings["pairs"]
        g = gains(self.params, self.planned_pairs, self.big_a)
        delta = direction(self.rng, len(self.params))
        return delta, [c_k(c, k) for _, c in g], [a_k(a, self.big_a, k) for a, _ in g]

    def step(self, delta, cs, a_s, result):
        """Counts an iteration's result (a matches.Result) and moves theta."""
        self.theta = updated(self.theta, self.params, a_s, cs, delta, result.wdl[0] - result.wdl[2])
        self.wdl = [x + y for x, y in zip(self.wdl, result.wdl)]
        self.pentanomial = [x + y for x, y in zip(self.pentanomial, result.pairs)]
        for kind, n in result.faults.items():
            self.faults[kind] = self.faults.get(kind, 0) + n
        self.iteration += 1
        self.history.append([round(t, 4) for t in self.theta])

    def values(self):
        """theta rounded, by name."""
        return {p.name: engine_value(t) for p, t in zip(self.params, self.theta)}

    def to_json(self):
        version, internal, gauss = self.rng.getstate()
        return {"format": FORMAT, "params": [p.row() for p in self.params], "settings": self.settings,
                "iteration": self.iteration, "theta": self.theta, "rng": [version, list(internal), gauss],
                "wdl": self.wdl, "pentanomial": self.pentanomial, "faults": self.faults,
                "elapsed": self.elapsed, "history": self.history}

    @classmethod
    def from_json(cls, data, params):
        """The run of a state; ValueError if it is not one, or tunes other
        parameters (names, starts, bounds, c_end or r_end) than params."""
        if not isinstance(data, dict) or data.get("format") != FORMAT:
            raise ValueError("not a tuner state (%s)" % FORMAT)
        if data["params"] != [p.row() for p in params]:
            raise ValueError("its parameters are not those of the tune file")
        s = data["settings"]
        run = cls(params, *(s[k] for k in cls.SETTINGS))
        run.iteration, run.theta = data["iteration"], data["theta"]
        version, internal, gauss = data["rng"]
        run.rng.setstate((version, tuple(internal), gauss))
        run.wdl, run.pentanomial, run.faults = data["wdl"], data["pentanomial"], data["faults"]
        if isinstance(run.faults, int):  # a state that counted faults without their kind
            run.faults = {"of unknown kind": run.faults} if run.faults else {}
        run.elapsed, run.history = data["elapsed"], data["history"]
        if len(run.theta) != len(params) or len(run.history) != run.iteration + 1:
            raise ValueError("damaged: theta or history of the wrong length")
        return run


def write_whole(path, text):
    """Writes a file whole or not at all: a temporary file beside it,
    synced, then renamed over it."""
    fd, part = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".tuner-")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.chmod(part, 0o644)
    os.replace(part, path)


def save(run, path):
    write_whole(path, json.dumps(run.to_json(), separators=(",", ":")) + "\n")


def load(path, params):
    with open(path, encoding="utf-8") as f:
        return Run.from_json(json.load(f), params)
