#!/usr/bin/env python3
"""Makes balanced.epd, the referee's openings file.

How the file was made:
  python3 tools/openings/make_openings.py --engine build/marvolt --count 320 --seed 2026 \
      --depth 12 --margin 60 > tools/openings/balanced.epd

Each candidate is a line of 8 random legal plies from the start position
(moves chosen uniformly among the legal ones, which the engine lists with
"go perft 1"). The position reached is searched by the engine with its
classical evaluation ("Use NNUE" false), one thread and a fresh hash, to the
given depth; it is kept when the score is within the margin (in the engine's
centipawns, from the side to move) and its first four FEN fields were not
kept before. The output is EPD with the score ("ce") and the line ("c0").
No opening book or other engine's file is used.
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_engine import UciEngine  # noqa: E402


class Engine(UciEngine):
    """The engine with its classical evaluation on one thread."""

    def __init__(self, command):
        super().__init__(command)
        self.send("setoption name Use NNUE value false")
        self.send("setoption name Threads value 1")
        self.ready()

    def legal_moves(self, moves):
        self.send("position startpos moves " + " ".join(moves))
        self.send("go perft 1")
        return [l.split(":")[0] for l in self.read_until("Nodes searched") if l.endswith(": 1")]

    def fen(self, moves):
        self.send("position startpos moves " + " ".join(moves))
        self.send("d")
        return next(l[5:] for l in self.read_until("Checkers") if l.startswith("Fen: "))

    def score(self, moves, depth):
        self.send("ucinewgame")
        self.send("position startpos moves " + " ".join(moves))
        self.send("go depth %d" % depth)
        score = None
        for l in self.read_until("bestmove"):
            words = l.split()
            if words[:1] == ["info"] and "score" in words:
                kind, value = words[words.index("score") + 1:words.index("score") + 3]
                score = int(value) if kind == "cp" else None
        return score


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--engine", default="build/marvolt")
    ap.add_argument("--count", type=int, default=320)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--plies", type=int, default=8)
    ap.add_argument("--depth", type=int, default=12)
    ap.add_argument("--margin", type=int, default=60)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    engine = Engine(args.engine)
    kept, seen, tried = [], set(), 0
    while len(kept) < args.count:
        tried += 1
        moves = []
        for _ in range(args.plies):
            legal = engine.legal_moves(moves)
            if not legal:
                break
            moves.append(rng.choice(legal))
        if len(moves) < args.plies or not engine.legal_moves(moves):
            continue
        fen = engine.fen(moves)
        key = " ".join(fen.split()[:4])
        if key in seen:
            continue
        score = engine.score(moves, args.depth)
        if score is None or abs(score) > args.margin:
            continue
        seen.add(key)
        kept.append('%s ce %d; c0 "%s";' % (key, score, " ".join(moves)))
        print("kept %d of %d" % (len(kept), tried), file=sys.stderr)
    engine.quit()
    print("# Balanced openings for the referee: %d random %d-ply lines from the start whose depth-%d"
          % (len(kept), args.plies, args.depth))
    print("# classical search scores within +-%d cp (ce, side to move). Made by tools/openings/make_openings.py"
          % args.margin)
    print("# --count %d --seed %d --depth %d --margin %d; %d lines tried." % (args.count, args.seed, args.depth,
                                                                              args.margin, tried))
    for line in kept:
        print(line)


if __name__ == "__main__":
    main()
