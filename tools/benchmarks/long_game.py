#!/usr/bin/env python3
"""A long game of shuffles: "position ... moves" with many plies of rook and
king moves (no capture, no pawn move), then "go movetime 200". Prints, for
each length, the time from sending the position to "bestmove" and the
engine's resident memory after it. The fifty-move rule decides such a game
after 100 plies, so neither should grow with the length.

    tools/benchmarks/long_game.py [engine] [plies ...]   (default 200000 2000000)
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_engine import UciEngine  # noqa: E402

engine_path = sys.argv[1] if len(sys.argv) > 1 else "build/marvolt"
lengths = [int(n) for n in sys.argv[2:]] or [200000, 2000000]
cycle = ["a1a2", "e8d8", "a2a1", "d8e8"]

for plies in lengths:
    moves = " ".join(cycle[i % 4] for i in range(plies))
    engine = UciEngine(engine_path)
    engine.ready()
    start = time.perf_counter()
    engine.send("position fen 4k3/8/8/8/8/8/8/R3K3 w - - 0 1 moves " + moves, "go movetime 200")
    best = engine.wait_for("bestmove")
    seconds = time.perf_counter() - start
    resident = engine.resident_kib()
    peak = engine.quit()
    print(f"{plies} plies: {best} after {seconds:.2f} s (movetime 0.20 s), "
          f"resident {resident / 1024:.0f} MiB, peak {peak / 1024:.0f} MiB")
