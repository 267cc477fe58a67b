#!/usr/bin/python3
"""What the cluster driver (tools/cluster) costs and how far it scales:
games per minute and positions per second with 1, 2, 4, ... local workers
against the single-process referee (--concurrency N) and datagen
(--workers N) on as many cores, the Dask scheduler's time per task, and a
projection for a farm of machines; and the farm simulated on this machine.

    tools/benchmarks/cluster_scale.py [--workers 1,2,4,8,14] [--build DIR] [--nodes N]
        [--games-per-worker N] [--positions-per-worker N] [--tasks N] [--machines 100 --cores 16]
    tools/benchmarks/cluster_scale.py --only farm [--farm-workers 16] [--farm-tasks 20000]
        [--pairs-per-task 4] [--driver DIR]

The farm: a scheduler and many worker processes of this machine, and the
driver's match in this process, with tasks that return at once (a summary
and 3.5 KB of PGN a game, as real ones send): the driver's and the
scheduler's processor time per task and the tasks a second, what limits a
farm of a hundred machines. --driver takes the tools/cluster folder of
another checkout, to compare.

Games are node-limited ("go nodes N"), so a busy machine slows them but does
not change them; each line gives the load average before both runs, since
other work on the cores lowers every rate. Wall times include starting the
local cluster (a few seconds); the driver's own rate, after start-up, is
given beside. The processor seconds of each whole run (driver, scheduler,
workers, referees, engines) per game or per 1000 positions tell the
cluster's cost apart from the machine's load. Needs Debian's python3-distributed (scripts/setup.sh python3-distributed).
"""
import argparse
import importlib.machinery
import os
import re
import resource
import subprocess
import sys
import tempfile
import time
import types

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


def instant_pairs(referee, files, first, second, arguments, names, skip, games):
    """A task of the simulated farm: the summary of `games` drawn games and
    their PGN, at once."""
    movetext = " ".join("%d. Nf3 {+0.12/12 0.041s} Nf6 {-0.10/12 0.039s}" % (i + 1) for i in range(60))
    pgn = "".join('[Event "farm"]\n[Round "%d"]\n[Result "1/2-1/2"]\n\n%s 1/2-1/2\n\n' % (skip + i + 1, movetext)
                  for i in range(games))
    return {"games": games, "wdl": [0, games, 0], "pairs": [0, 0, games // 2, 0, 0],
            "endings": {"fifty-move rule": games}, "faults": {"first": {"crashes": 0}, "second": {"crashes": 0}},
            "fault_lines": [], "pgn": pgn}


def simulated_farm(a, work):
    """The driver's and the scheduler's cost per task on a simulated farm."""
    import psutil
    driver = a.driver or DRIVER
    sys.path.insert(0, driver)
    loader = importlib.machinery.SourceFileLoader("cluster_driver", os.path.join(driver, "__main__.py"))
    cluster = types.ModuleType(loader.name)
    cluster.__file__ = loader.path
    loader.exec_module(cluster)
    cluster.tasks.play_pairs = instant_pairs
    info = os.path.join(work, "farm-scheduler.json")
    quiet = dict(os.environ, DASK_DISTRIBUTED__LOGGING__DISTRIBUTED="error")
    scheduler = subprocess.Popen(["dask", "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                  "--scheduler-file", info], cwd=work, env=quiet, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    workers = None
    try:
        while not os.path.exists(info) or not os.path.getsize(info):
            time.sleep(0.1)
        time.sleep(0.5)
        with open(info) as f:
            address = __import__("json").load(f)["address"]
        workers = subprocess.Popen(["dask", "worker", address, "--nworkers", str(a.farm_workers), "--nthreads", "1",
                                    "--no-dashboard", "--host", "127.0.0.1"], cwd=work, env=quiet,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        from distributed import Client
        with Client(address) as client:
            client.wait_for_workers(a.farm_workers, timeout=300)
        program = os.path.join(work, "program")
        with open(program, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(program, 0o755)
        games = 2 * a.pairs_per_task * a.farm_tasks
        tree = [psutil.Process(scheduler.pid)], psutil.Process(workers.pid)

        def cpu():
            def of(p):
                t = p.cpu_times()
                return t.user + t.system
            procs = tree[1].children(recursive=True) + [tree[1]]
            return of(tree[0][0]), sum(of(p) for p in procs)

        s0, w0 = cpu()
        d0, t0 = time.process_time(), time.monotonic()
        with open(os.path.join(work, "farm.log"), "w") as log:
            out, sys.stdout = sys.stdout, log
            try:
                cluster.main(["match", "--scheduler", address, "--referee", program, "--first", program,
                              "--second", program, "--games", str(games), "--pairs-per-task", str(a.pairs_per_task),
                              "--pgn", os.path.join(work, "farm.pgn"), "--counts", os.path.join(work, "farm.json")])
            finally:
                sys.stdout = out
        wall, driver_cpu = time.monotonic() - t0, time.process_time() - d0
        s1, w1 = cpu()
        n = a.farm_tasks
        print("farm of %d workers, %d tasks of %d pairs (driver %s): %.0f tasks a second; per task the driver %.2f ms "
              "of processor time (%.2f of a core), the scheduler %.2f ms (%.2f of a core), the workers %.2f ms" % (
                  a.farm_workers, n, a.pairs_per_task, driver, n / wall, 1000 * driver_cpu / n, driver_cpu / wall,
                  1000 * (s1 - s0) / n, (s1 - s0) / wall, 1000 * (w1 - w0) / n), flush=True)
    finally:
        for p in (workers, scheduler):
            if p is not None:
                p.terminate()
                p.wait()
        for name in os.listdir(work):  # the games of a long run take a gigabyte
            if name.startswith("farm."):
                os.remove(os.path.join(work, name))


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
    parser.add_argument("--farm-workers", type=int, default=16)
    parser.add_argument("--farm-tasks", type=int, default=20000)
    parser.add_argument("--driver", help="the tools/cluster folder whose driver the farm runs (this checkout's)")
    parser.add_argument("--skip", default="", help="parts to leave out: startup,match,datagen,scheduler,farm")
    parser.add_argument("--only", help="the parts to run, of the same")
    a = parser.parse_args()
    parts = ("startup", "match", "datagen", "scheduler", "farm")
    if a.only:
        a.skip = ",".join(p for p in parts if p not in a.only.split(","))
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
    if "farm" not in skip:
        simulated_farm(a, work)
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
