#!/usr/bin/env python3
"""Datagen of two builds side by side, taken in turn (A B A B ...) so that
both see the same load: positions a second (wall clock and processor time)
and the peak memory of the whole run, the sum of the proportional set size
(PSS) of every process of it, sampled while it runs. A forked run shares
its pages between its processes, which PSS divides among them; a threaded
run is one process.

    tools/benchmarks/datagen_compare.py DATAGEN_A DATAGEN_B [--runs 3]
        [--workers 4] [--positions 20000] [--seed 1] [-- more datagen arguments]

Linux only (/proc). Prints one line a run and the medians of A/B."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def tree(root):
    """The process and its descendants, from /proc."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def run(datagen, args, extra):
    with tempfile.TemporaryDirectory() as work:
        output = os.path.join(work, "out.mvg")
        command = [datagen, "--output", output, "--workers", str(args.workers), "--positions",
                   str(args.positions), "--seed", str(args.seed), "--nnue"] + extra
        start = time.monotonic()
        before = os.times()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        peak = 0
        while process.poll() is None:
            peak = max(peak, pss_kib(tree(process.pid)))
            time.sleep(0.1)
        wall = time.monotonic() - start
        after = os.times()
        cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
        log = process.stderr.read()
        if process.returncode != 0:
            sys.exit("%s failed with status %d:\n%s" % (datagen, process.returncode, log))
        # The last count datagen printed: its closing "done: positions N".
        counts = re.findall(r"^datagen: (?:done: )?positions (\d+)", log, re.M)
        positions = int(counts[-1]) if counts else None
        if positions is None:
            sys.exit("%s printed no count of positions:\n%s" % (datagen, log))
        return positions / wall, positions / cpu, peak / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--positions", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    args, extra = parser.parse_known_args()
    extra = [word for word in extra if word != "--"]
    ratios = {"wall": [], "cpu": [], "memory": []}
    for i in range(args.runs):
        a = run(args.a, args, extra)
        b = run(args.b, args, extra)
        for label, figures in (("A", a), ("B", b)):
            print("run %d %s: %.0f positions/s (wall), %.0f positions/s (processor), peak PSS %.0f MiB" %
                  (i + 1, label, *figures), flush=True)
        ratios["wall"].append(a[0] / b[0])
        ratios["cpu"].append(a[1] / b[1])
        ratios["memory"].append(a[2] / b[2])
    print("median A/B: positions/s wall %.3f, processor %.3f; peak memory %.3f" %
          tuple(statistics.median(ratios[k]) for k in ("wall", "cpu", "memory")))


if __name__ == "__main__":
    main()
