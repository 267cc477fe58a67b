"""The games of an iteration: theta+ (first) against theta- (second), N
pairs, each pair one opening with colours swapped. Played by the referee
on this machine, by the cluster driver (tools/cluster) on Dask workers, or
by a model of known strengths for checking the tuner (FakeMatch)."""
import ctypes
import json
import os
import random
import signal
import subprocess
import sys
import time


class Result:
    def __init__(self, wdl, pairs, faults=None):
        self.wdl = list(wdl)  # the first engine's wins, draws, losses
        self.pairs = list(pairs)  # pairs by the first engine's points: 0, 1/2, 1, 3/2, 2
        self.faults = dict(faults or {})  # "theta+ crashes" and the like, to a count


def option_arguments(side, names, values):
    out = []
    for name, v in zip(names, values):
        out += ["--%s-option" % side, "%s=%d" % (name, v)]
    return out


SIDES = {"first": "theta+", "second": "theta-"}


def fault_kinds(summary):
    """The faults of a referee or driver summary by side and kind, those
    that happened: {"theta- crashes": 1}."""
    return {"%s %s" % (SIDES[side], kind): n for side, counts in summary.get("faults", {}).items()
            for kind, n in counts.items() if n}


def end_with_parent():
    """In a child before it runs: a SIGTERM when the tuner ends, however it
    ends (Linux), so that a killed tuner leaves no games running that a
    resumed one would play again beside them."""
    try:
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def play_through(command, what):
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, preexec_fn=end_with_parent)
    try:
        status = child.wait()
    except KeyboardInterrupt:
        # A Ctrl-C at the terminal reached the child too: it ends its own
        # way (the cluster driver closes its cluster), or is told to.
        for stop in (None, child.terminate, child.kill):
            if stop:
                stop()
            try:
                child.wait(timeout=10)
                break
            except subprocess.TimeoutExpired:
                pass
        raise
    if status not in (0, 1):  # 1: an engine was at fault, the games still count
        raise SystemExit("tuner: %s failed (exit status %d): %s" % (what, status, " ".join(command)))


def read_counts(path, what):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise SystemExit("tuner: %s left no counts in %s (%s)" % (what, path, e))


def faults_file(work, iteration, extension):
    return "%s.faults-%d%s" % (work, iteration + 1, extension)


def counted(data, work, iteration, summary, pgn):
    """The iteration's Result. Its summary and games go, unless a game had
    a fault: then they stay beside the state as the record of which and
    where (iterations counted from 1, as the progress lines count them)."""
    faults = fault_kinds(data)
    for path, extension in ((summary, ".json"), (pgn, ".pgn")):
        if not os.path.exists(path):
            continue
        if faults:
            os.replace(path, faults_file(work, iteration, extension))
        else:
            os.remove(path)
    return Result(data["wdl"], data["pairs"], faults)


class RefereeMatch:
    """The native referee; arguments the tuner does not know (--tc, --nodes,
    --concurrency, --option ...) go to it."""

    OWN = ("--first", "--second", "--games", "--skip", "--seed", "--openings", "--summary-json", "--pgn",
           "--first-option", "--second-option", "--sprt")

    def __init__(self, referee, engine, names, passed, work):
        for a in passed:
            if a in self.OWN:
                raise SystemExit("tuner: %s is the tuner's own" % a)
        self.referee, self.engine, self.names, self.passed, self.work = referee, engine, names, passed, work

    def command(self, plus, minus, pairs, openings):
        return ([self.referee, "--first", self.engine, "--second", self.engine, "--games", str(2 * pairs),
                 "--openings", openings, "--first-name", "theta+", "--second-name", "theta-"]
                + option_arguments("first", self.names, plus) + option_arguments("second", self.names, minus)
                + self.passed)

    def play(self, plus, minus, pairs, openings, iteration):
        summary, pgn = self.work + ".summary.json", self.work + ".pgn"
        for path in (summary, pgn):
            if os.path.exists(path):
                os.remove(path)
        play_through(self.command(plus, minus, pairs, openings) + ["--summary-json", summary, "--pgn", pgn],
                     "the referee")
        data = read_counts(summary, "the referee")
        return counted(data, self.work, iteration, summary, pgn)


class ClusterMatch(RefereeMatch):
    """tools/cluster match: the same games on a local Dask cluster
    (--workers N) or a farm (--scheduler ...); its counts file and PGN are
    the iteration's own, kept only if a game had a fault."""

    OWN = RefereeMatch.OWN + ("--counts", "--concurrency")

    def __init__(self, driver, referee, engine, names, passed, work):
        super().__init__(referee, engine, names, passed, work)
        self.driver = driver

    def play(self, plus, minus, pairs, openings, iteration):
        counts, pgn = self.work + ".counts.json", self.work + ".pgn"
        for path in (counts, pgn):
            if os.path.exists(path):
                os.remove(path)
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        command = [python, self.driver, "match", "--referee", self.referee, "--counts", counts, "--pgn", pgn]
        play_through(command + self.command(plus, minus, pairs, openings)[1:], "the cluster driver")
        data = read_counts(counts, "the cluster driver")
        result = counted(data, self.work, iteration, counts, pgn)
        if data["games"] != 2 * pairs:
            raise SystemExit("tuner: the cluster driver counted %d games, not %d" % (data["games"], 2 * pairs))
        return result


class FakeMatch:
    """Games between two parameter sets of known strength: Elo(x) =
    -elo * sum(((x_i - optimum_i) / width_i)^2), the first engine's
    expected score from the Elo difference, half the games drawn where
    either side is likely to win. A model file (JSON) gives "optimum" and
    "width" by name, "elo" and optionally "seconds" per iteration. Each
    iteration's games come from a generator seeded by the run's seed and
    the iteration, so a run repeats exactly."""

    def __init__(self, model, names, seed):
        self.optimum = [model["optimum"][n] for n in names]
        self.width = [model["width"][n] for n in names]
        self.elo = model["elo"]
        self.seconds = model.get("seconds", 0)
        self.seed = seed

    def strength(self, x):
        return -self.elo * sum(((v - o) / w) ** 2 for v, o, w in zip(x, self.optimum, self.width))

    def play(self, plus, minus, pairs, openings, iteration):
        rng = random.Random("%d/%d" % (self.seed, iteration))
        expected = 1 / (1 + 10 ** ((self.strength(minus) - self.strength(plus)) / 400))
        draw = min(0.5, 2 * min(expected, 1 - expected))
        win = expected - draw / 2
        wdl, points = [0, 0, 0], [0] * 5
        for _ in range(pairs):
            pair = 0
            for _ in range(2):
                u = rng.random()
                outcome = 0 if u < win else 1 if u < win + draw else 2
                wdl[outcome] += 1
                pair += 2 - outcome
            points[pair] += 1
        time.sleep(self.seconds)
        return Result(wdl, points)


def read_openings(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.lstrip().startswith("#")]


def iteration_openings(openings, seed, first_pair, pairs):
    """The openings of pairs first_pair, first_pair + 1, ...: the file
    shuffled once by the run's seed and taken in turn, so that a run uses
    every opening before it repeats any."""
    order = list(openings)
    random.Random(seed).shuffle(order)
    return [order[(first_pair + i) % len(order)] for i in range(pairs)]

