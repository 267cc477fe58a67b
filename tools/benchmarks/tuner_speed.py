#!/usr/bin/python3
"""Game pairs per second of an SPSA run (tools/tuner) with every marked
number, played by the referee (--concurrency N) and through a local Dask
cluster of as many workers (tools/cluster), for each game limit given.

    tools/benchmarks/tuner_speed.py [--engine build-tune/marvolt] [--workers 4]
        [--iterations 4] [--pairs 8] [--limit "--tc 2+0.02"] [--limit "--nodes 5000 --tc 1000+0"]

Each line gives the load average before the run, since other work on the
cores lowers every rate; the cluster's start-up is paid in every iteration
and shows as the wall time per iteration. Needs the tuning build
(docs/tuning.md) and, for the cluster, Debian's python3-distributed.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TUNER = os.path.join(ROOT, "tools", "tuner")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default=os.path.join(ROOT, "build-tune", "marvolt"))
    parser.add_argument("--referee", default=os.path.join(ROOT, "build", "tools", "referee"))
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--iterations", type=int, default=4)
    parser.add_argument("--pairs", type=int, default=8)
    parser.add_argument("--limit", action="append", help="referee options of the games (repeatable)")
    args = parser.parse_args()
    limits = args.limit or ["--tc 2+0.02", "--nodes 5000 --tc 1000+0"]
    backends = (("referee", ["--concurrency", str(args.workers)]),
                ("cluster", ["--cluster", "--workers", str(args.workers), "--pairs-per-task", "2"]))
    with tempfile.TemporaryDirectory() as work:
        tune = os.path.join(work, "tune.csv")
        subprocess.run([sys.executable, TUNER, "params", "--output", tune], check=True)
        print("%d iterations of %d pairs, %d cores" % (args.iterations, args.pairs, args.workers))
        for limit in limits:
            for name, options in backends:
                state = os.path.join(work, "state.json")
                if os.path.exists(state):
                    os.remove(state)
                load = os.getloadavg()[0]
                started = time.monotonic()
                out = subprocess.run([sys.executable, TUNER, "run", "--params", tune, "--state", state,
                                      "--iterations", str(args.iterations), "--pairs", str(args.pairs),
                                      "--engine", args.engine, "--referee", args.referee] + limit.split() + options,
                                     check=True, capture_output=True, text=True).stdout
                wall = time.monotonic() - started
                rates = re.findall(r"([\d.]+) pairs/s", out)
                print("%-28s %-8s %6.2f pairs/s, %5.1f s an iteration (load %.1f)" % (
                    limit, name, float(rates[-1]) if rates else 0.0, wall / args.iterations, load))


if __name__ == "__main__":
    main()
