#!/bin/sh
# Search speed figures: bench nodes per second with 1, 2, 4 and 8 threads,
# and the time to reach depth 20 from the start position with 1 and 4 threads.
#   tools/search_figures.sh [engine]      (default build/marvolt)
engine=${1:-$(dirname "$0")/../build/marvolt}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)  cores: $(nproc)"
for threads in 1 2 4 8; do
  printf "bench 16 %s 13: " "$threads"
  "$engine" bench 16 "$threads" 13 2>&1 >/dev/null | awk '/Nodes searched/ {n=$4} /Nodes\/second/ {print n " nodes, " $3 " nps"}'
done
for threads in 1 4; do
  printf "depth 20 from the start, %s threads: " "$threads"
  python3 - "$engine" "$threads" <<'PY'
import subprocess, sys
p = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
p.stdin.write("setoption name Threads value %s\nposition startpos\ngo depth 20\n" % sys.argv[2])
p.stdin.flush()
t = None
for line in p.stdout:
    w = line.split()
    if line.startswith("info depth 20 ") and "pv" in w:
        t = w[w.index("time") + 1]
    if line.startswith("bestmove"):
        break
p.stdin.write("quit\n")
p.stdin.flush()
p.wait()
print(t, "ms")
PY
done
