#!/usr/bin/env python3
"""What the engine costs before it searches: start-up time to "uciok", peak
memory at the default options, the time until "readyok" after a "Hash"
change, after "ucinewgame" on a used table and after a "Threads" change,
and the resident memory each idle search thread adds.

    tools/benchmarks/costs.py [--runs N] [--hash MB,...] [--ready MB,...]
                              [--threads N] [--vs ENGINE] [engine]

--runs     start-up runs, and runs of each timed step (default 20 and 3)
--hash     "Hash" sizes to time (default 4096), each then cleared by
           "ucinewgame" after a short search, which writes every page
--ready    "Hash" sizes timed only until "readyok" (default 16384)
--threads  the "Threads" value to time (default 64)
--vs       a second UCI engine measured in the same way, its runs taken in
           turn with the first engine's, so that both see the same load

Every figure is the median of its runs, with the smallest and largest in
brackets. Needs python3, and the memory for each size of --hash (and of
--ready for an engine that clears a new table).
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_engine import UciEngine  # noqa: E402


def start(path):
    engine = UciEngine(path)
    engine.send("uci")
    engine.wait_for("uciok")
    return engine, (time.perf_counter() - engine.started) * 1000


def start_up(path):
    engine, ms = start(path)
    engine.ready()
    return ms, engine.quit() / 1024


def hash_steps(path, mb, clear):
    engine, _ = start(path)
    engine.ready()
    ready = engine.ready(f"setoption name Hash value {mb}")
    cleared = 0
    if clear:
        # A short search writes some of the table; the clearing that follows
        # has to zero every page of it either way.
        engine.send("position startpos", "go depth 8")
        engine.wait_for("bestmove")
        cleared = engine.ready("ucinewgame")
    engine.quit()
    return ready, cleared


def thread_steps(path, threads):
    engine, _ = start(path)
    engine.ready()
    one = engine.resident_kib()
    ready = engine.ready(f"setoption name Threads value {threads}")
    per_thread = (engine.resident_kib() - one) / (threads - 1)
    engine.quit()
    return ready, per_thread / 1024


def figure(values, unit):
    return f"{statistics.median(values):9.1f} {unit} [{min(values):.1f} .. {max(values):.1f}]"


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1])
    parser.add_argument("engine", nargs="?", default=os.path.join(os.path.dirname(__file__), "../../build/marvolt"))
    parser.add_argument("--vs")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--hash", default="4096")
    parser.add_argument("--ready", default="16384")
    parser.add_argument("--threads", type=int, default=64)
    args = parser.parse_args()
    engines = [args.engine] + ([args.vs] if args.vs else [])
    steps = max(1, min(3, args.runs))
    print(f"load average {' '.join(open('/proc/loadavg').read().split()[:3])}, {os.cpu_count()} cores")

    # Each measurement runs once per engine, in turn, before the next.
    def paired(runs, measure):
        results = {path: [] for path in engines}
        for _ in range(runs):
            for path in engines:
                results[path].append(measure(path))
        return results

    def report(label, results, index, unit):
        for path in engines:
            print(f"{label:42} {figure([r[index] for r in results[path]], unit)}  {path}")

    results = paired(args.runs, start_up)
    report("start-up to uciok", results, 0, "ms")
    report("peak memory, default options", results, 1, "MiB")
    sizes = lambda text: [int(x) for x in text.split(",") if x]
    for mb in sizes(args.hash):
        results = paired(steps, lambda path: hash_steps(path, mb, True))
        report(f"setoption Hash {mb}, isready", results, 0, "ms")
        report(f"ucinewgame after a search, Hash {mb}", results, 1, "ms")
    for mb in sizes(args.ready):
        results = paired(steps, lambda path: hash_steps(path, mb, False))
        report(f"setoption Hash {mb}, isready", results, 0, "ms")
    results = paired(steps, lambda path: thread_steps(path, args.threads))
    report(f"setoption Threads {args.threads}, isready", results, 0, "ms")
    report("resident memory per idle thread", results, 1, "MiB")


if __name__ == "__main__":
    main()
