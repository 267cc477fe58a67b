#!/usr/bin/python3
"""What the cluster driver (tools/cluster) costs and how far it scales:
games per minute and positions per second with 1, 2, 4, ... local workers
against the single-process referee (--concurrency N) and datagen
(--workers N) on as many cores, the Dask scheduler's time per task, and a
projection for a farm of machines.

    tools/benchmarks/cluster_scale.py [--workers 1,2,4,8,14] [--build DIR] [--nodes N]
        [--games-per-worker N] [--positions-per-worker N] [--tasks N] [--machines 100 --cores 16]

Games are node-limited ("go nodes N"), so a busy machine slows them but does
not change them; each line gives the load average before both runs, since
other work on the cores lowers every rate. Wall times include starting the
local cluster (a few seconds); the driver's own rate, after start-up, is
given beside. The processor seconds of each whole run (driver, scheduler,
workers, referees, engines) per game or per 1000 positions tell the
cluster's cost apart from the machine's load. Needs Debian's python3-distributed (scripts/setup.sh python3-distributed).
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DRIVER = os.path.join(ROOT, "tools", "cluster")


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def timed(argv, cwd):
    """Wall seconds, processor seconds of the whole process tree, output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    run = subprocess.run(argv, cwd=cwd, capture_output=True, text=True)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if run.returncode not in (0, 1):
        raise SystemExit("failed: %s\n%s%s" % (" ".join(argv), run.stdout[-2000:], run.stderr[-2000:]))
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return wall, cpu, run.stdout + run.stderr


def local_cluster(workers):
    sys.path.insert(0, DRIVER)
    import argparse as ap
    import connect
    parser = ap.ArgumentParser()
    connect.add_arguments(parser)
    return connect, connect.open_client(parser.parse_args(["--workers", str(workers)]))


def start_up(workers, work):
    """Wall and processor seconds to start and stop a local cluster."""
    code = "import sys; sys.path.insert(0, %r); from cluster_scale import local_cluster; " \
           "connect, (c, k) = local_cluster(%d); connect.close(c, k)" % (os.path.dirname(__file__), workers)
    wall, cpu, _ = timed([sys.executable, "-c", code], work)
    return wall, cpu


def scheduler_time(tasks, workers):
    """Seconds of scheduler processor time per trivial task (its idle rate
    taken out), and wall per task."""
    connect, (client, cluster) = local_cluster(workers)
    try:
        client.submit(int, 0).result()
        t0, c0 = time.monotonic(), client.run_on_scheduler(time.process_time)
        time.sleep(3)
        idle = (client.run_on_scheduler(time.process_time) - c0) / (time.monotonic() - t0)
        before = client.run_on_scheduler(time.process_time)
        started = time.monotonic()
        futures = client.map(abs, range(tasks), pure=False)
        client.gather(futures)
        wall = time.monotonic() - started
        cpu = client.run_on_scheduler(time.process_time) - before - idle * wall
    finally:
        connect.close(client, cluster)
    return cpu / tasks, wall / tasks


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--workers", default="1,2,4,8,14")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--nodes", type=int, default=2000)
    parser.add_argument("--games-per-worker", type=int, default=16)
    parser.add_argument("--pairs-per-task", type=int, default=2)
    parser.add_argument("--positions-per-worker", type=int, default=3000)
    parser.add_argument("--chunk", type=int, default=750)
    parser.add_argument("--tasks", type=int, default=2000)
    parser.add_argument("--machines", type=int, default=100)
    parser.add_argument("--cores", type=int, default=16)
    parser.add_argument("--skip", default="", help="parts to leave out: startup,match,datagen,scheduler")
    a = parser.parse_args()
    engine = os.path.join(a.build, "marvolt")
    referee = os.path.join(a.build, "tools", "referee")
    datagen = os.path.join(a.build, "tools", "datagen")
    work = tempfile.mkdtemp(prefix="cluster-scale-")
    py = sys.executable
    skip = a.skip.split(",")
    print("nodes per move %d, %d cores, work in %s" % (a.nodes, os.cpu_count(), work), flush=True)
    match_rows, data_rows = [], []
    for n in [int(x) for x in a.workers.split(",")]:
        if "startup" not in skip:
            wall, cpu = start_up(n, work)
            print("local cluster of %2d workers: started and stopped in %.1f s, %.1f processor s" % (n, wall, cpu),
                  flush=True)
        if "match" not in skip:
            games = a.games_per_worker * n
            common = ["--first", engine, "--second", engine, "--second-option", "Use NNUE=false", "--games",
                      str(games), "--nodes", str(a.nodes), "--tc", "1000+0", "--seed", "3"]
            l0 = load()
            wall_r, cpu_r, _ = timed([referee, "--concurrency", str(n), "--progress", str(games)] + common, work)
            l1 = load()
            wall_c, cpu_c, out = timed([py, DRIVER, "match", "--referee", referee, "--workers", str(n),
                                        "--pairs-per-task", str(a.pairs_per_task), "--pgn", "m-%d.pgn" % n,
                                        "--counts", "m-%d.json" % n] + common, work)
            rate = re.search(r"([\d.]+) games per minute", out)
            row = (n, games, 60 * games / wall_r, 60 * games / wall_c, float(rate.group(1)) if rate else 0, l0, l1,
                   cpu_c / games)
            match_rows.append(row)
            print("match, %2d workers, %4d games: referee %6.1f games/min; cluster %6.1f games/min (%.1f after "
                  "start-up); ratio %.2f; processor s per game %.2f against %.2f (ratio %.2f); load before %.1f / "
                  "%.1f" % (*row[:5], row[3] / row[2], cpu_c / games, cpu_r / games, cpu_c / cpu_r, l0, l1),
                  flush=True)
        if "datagen" not in skip:
            positions = a.positions_per_worker * n
            l0 = load()
            wall_d, cpu_d, out = timed([datagen, "--workers", str(n), "--positions", str(positions), "--nodes",
                                        str(a.nodes), "--output", os.path.join(work, "d-%d.txt" % n)], work)
            done = int(re.search(r"done: positions (\d+)", out).group(1))
            l1 = load()
            out_path = os.path.join(work, "c-%d.txt" % n)
            wall_c, cpu_c, out = timed([py, DRIVER, "datagen", "--datagen", datagen, "--workers", str(n), "--output",
                                        out_path, "--positions", str(positions), "--chunk", str(a.chunk), "--nodes",
                                        str(a.nodes)], work)
            with open(out_path, "rb") as f:
                made = f.read().count(b"\n")
            rates = re.findall(r"([\d.]+) positions per second", out)
            row = (n, positions, done / wall_d, made / wall_c, float(rates[-1]) if rates else 0, l0, l1,
                   1000 * cpu_c / made)
            data_rows.append(row)
            print("datagen, %2d workers, %6d positions: datagen %7.1f positions/s; cluster %7.1f positions/s (%.1f "
                  "after start-up); ratio %.2f; processor s per 1000 positions %.1f against %.1f (ratio %.2f); load "
                  "before %.1f / %.1f" % (*row[:5], row[3] / row[2], 1000 * cpu_c / made, 1000 * cpu_d / done,
                                          (cpu_c / made) / (cpu_d / done), row[5], row[6]), flush=True)
    if "scheduler" not in skip:
        workers = max(int(x) for x in a.workers.split(","))
        cpu, wall = scheduler_time(a.tasks, workers)
        print("scheduler: %d trivial tasks on %d workers: %.2f ms of scheduler processor time per task, %.2f ms "
              "wall per task" % (a.tasks, workers, 1000 * cpu, 1000 * wall), flush=True)
        farm = a.machines * a.cores
        print("projection, %d machines x %d cores = %d workers:" % (a.machines, a.cores, farm))
        # The scheduler is busy tasks-per-second x its time per task; below 10%
        # a task must take at least farm x cpu / 0.1 seconds.
        least = farm * cpu / 0.1
        print("  a task must last at least %.1f s to keep the scheduler below 10%% busy" % least)
        # Two bases: this run's wall rates (what a machine as loaded as this
        # one gives), and the cluster's processor seconds per game or position
        # (what each worker's own core gives when nothing else runs).
        if match_rows:
            n, games, _, rate_c, rate_run = match_rows[-1][:5]
            per_worker = (rate_run or rate_c) / n
            bound = 60 / match_rows[-1][7]
            for label, rate in (("wall, as measured", per_worker), ("processor-bound", bound)):
                pairs = max(1, -(-least // (2 * 60 / rate)))
                print("  match (%s): %.1f games/min per worker -> %.0f games/min; a game takes %.1f s, so "
                      "--pairs-per-task %d or more" % (label, rate, rate * farm, 60 / rate, pairs))
        if data_rows:
            n, _, _, rate_c, rate_run = data_rows[-1][:5]
            per_worker = (rate_run or rate_c) / n
            bound = 1000 / data_rows[-1][7]
            for label, rate in (("wall, as measured", per_worker), ("processor-bound", bound)):
                print("  datagen (%s): %.1f positions/s per worker -> %.0f positions/s, %.0f million an hour; "
                      "--chunk %d or more" % (label, rate, rate * farm, rate * farm * 3600 / 1e6, rate * least))

if __name__ == "__main__":
    main()
