#!/usr/bin/env python3
"""Latency of "stop" during "go infinite" and of "ponderhit" on an exhausted
ponder search: the time from sending the command to reading "bestmove".

    tools/benchmarks/stop_latency.py [engine] [threads] [rounds]
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_engine import UciEngine  # noqa: E402

engine_path = sys.argv[1] if len(sys.argv) > 1 else "build/marvolt"
threads = sys.argv[2] if len(sys.argv) > 2 else "1"
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 20

engine = UciEngine(engine_path)
send, wait_for = engine.send, engine.wait_for

send("setoption name Threads value " + threads)
engine.ready()
fens = ["startpos", "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11"]
stops, readies = [], []
for i in range(rounds):
    send("position " + fens[i % len(fens)])
    send("go infinite")
    time.sleep(0.3 + 0.05 * (i % 5))
    t = time.monotonic()
    send("isready")
    wait_for("readyok")
    readies.append((time.monotonic() - t) * 1000)
    t = time.monotonic()
    send("stop")
    wait_for("bestmove")
    stops.append((time.monotonic() - t) * 1000)

hits = []
for i in range(rounds // 2):
    send("position " + fens[i % len(fens)])
    send("go ponder wtime 100000 btime 100000 depth 3")
    time.sleep(0.2)
    t = time.monotonic()
    send("ponderhit")
    wait_for("bestmove")
    hits.append((time.monotonic() - t) * 1000)
engine.quit()


def summary(name, xs):
    xs = sorted(xs)
    print(f"{name}: n={len(xs)} median {xs[len(xs) // 2]:.2f} ms, max {xs[-1]:.2f} ms")


print(f"threads {threads}")
summary("isready during search", readies)
summary("stop -> bestmove", stops)
summary("ponderhit (search done) -> bestmove", hits)
