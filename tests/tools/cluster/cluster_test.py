"""The cluster driver (tools/cluster) with real Dask schedulers and workers,
each a separate process on this machine, on loopback only: a match that
loses a worker to SIGKILL and has an engine that crashes, and others that
are interrupted, resumed, fed bad bytes, given a network as an option,
played by two drivers at once or stopped on a farm; counts files doctored
by hand or left by a lost driver; the listeners, certificates, the
scheduler's check of a worker's certificate, and the cache; a
data-generation run that its files key; and (slow) an interrupted and
resumed data-generation run and a match that its SPRT ends.

The programs come from the environment: MARVOLT_BINARY, MARVOLT_REFEREE,
MARVOLT_DATAGEN and MARVOLT_PGN_CHECK. Exits with status 77 (skipped) when
Dask is not installed.
"""
import hashlib
import importlib.util
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
DRIVER = os.path.join(ROOT, "tools", "cluster")
DOCS = os.path.join(ROOT, "docs", "cluster.md")
FAULTY = os.path.join(ROOT, "tools", "referee", "faulty_engine.py")
OPENINGS = os.path.join(ROOT, "tools", "openings", "balanced.epd")
ENGINE = os.environ.get("MARVOLT_BINARY", os.path.join(ROOT, "build", "marvolt"))
REFEREE = os.environ.get("MARVOLT_REFEREE", os.path.join(ROOT, "build", "tools", "referee"))
DATAGEN = os.environ.get("MARVOLT_DATAGEN", os.path.join(ROOT, "build", "tools", "datagen"))
PGN_CHECK = os.environ.get("MARVOLT_PGN_CHECK", os.path.join(ROOT, "build", "tools", "pgn_check"))
NETWORK = os.path.join(ROOT, "src", "eval", "network", "nn-c3ca321c51c9.nnue")


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def documented(program):
    """The command of the docs that starts `dask PROGRAM`, as words."""
    with open(DOCS, encoding="utf-8") as f:
        lines = [line.strip() for line in f]
    start = next(i for i, line in enumerate(lines) if line.startswith("dask %s " % program))
    words = []
    for line in lines[start:]:
        words += line.rstrip("\\").split()
        if not line.endswith("\\"):
            return words


def substituted(words, table):
    return [table.get(w, w) for w in words]


def listening(pid):
    """(address, port) of every listening socket of a process and its children."""
    import psutil
    top = psutil.Process(pid)
    found = set()
    for p in [top] + top.children(recursive=True):
        try:
            found |= {(c.laddr.ip, c.laddr.port) for c in p.connections(kind="inet") if c.status == psutil.CONN_LISTEN}
        except psutil.NoSuchProcess:
            pass
    return found


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="marvolt-cluster-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.env = dict(os.environ, MARVOLT_CLUSTER_CACHE=os.path.join(self.dir, "cache"))
        self.processes = []
        self.addCleanup(self.stop_all)

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self, argv, log, session=False):
        with open(self.path(log), "w") as out:
            p = subprocess.Popen(argv, cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT, start_new_session=session)
        self.processes.append(p)
        return p

    def stop_all(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
            p.wait()

    def certificates(self, folder):
        subprocess.run([os.path.join(DRIVER, "make_certs.sh"), self.path(folder)], check=True,
                       stdout=subprocess.DEVNULL)
        return self.path(folder)

    def tls(self, certs, role):
        return ["--tls-ca-file", os.path.join(certs, "ca.pem"), "--tls-cert", os.path.join(certs, role + ".pem"),
                "--tls-key", os.path.join(certs, role + ".key")]

    def certificate_names(self, certs):
        return {"certs/%s" % n: os.path.join(certs, n) for n in os.listdir(certs)}

    def scheduler(self, certs):
        """The scheduler as the docs start it, on loopback and a free port."""
        info = self.path("scheduler.json")
        table = dict(self.certificate_names(certs), farm1="127.0.0.1", **{
            "8786": "0", "127.0.0.1:8787": "127.0.0.1:0",
            "tools/cluster/farm_scheduler.py": os.path.join(DRIVER, "farm_scheduler.py")})
        self.scheduler_process = self.start(substituted(documented("scheduler"), table) + ["--scheduler-file", info],
                                            "scheduler.log")
        wait_for(lambda: os.path.exists(info) and os.path.getsize(info), 60, "the scheduler")
        with open(info) as f:
            return json.load(f)["address"]

    def worker(self, address, certs, name, role="worker"):
        return self.start(["dask", "worker", address, "--nthreads", "1", "--no-nanny", "--no-dashboard",
                           "--host", "127.0.0.1", "--name", name] + self.tls(certs, role), name + ".log")

    def farm(self, workers):
        """A scheduler as the docs start it, `workers` workers, and the
        driver's arguments for it."""
        certs = self.certificates("certs")
        address = self.scheduler(certs)
        self.workers = [self.worker(address, certs, "w%d" % i) for i in range(workers)]
        return ["--scheduler", address, "--tls-ca", os.path.join(certs, "ca.pem"), "--tls-cert",
                os.path.join(certs, "client.pem"), "--tls-key", os.path.join(certs, "client.key")]

    def referees(self):
        """The referees that the workers run, from the cache."""
        import psutil
        cache = self.path("cache")
        return [p for p in psutil.process_iter(["cmdline"], ad_value=None)
                if (p.info["cmdline"] or [""])[0].startswith(cache) and p.info["cmdline"][0].endswith("/referee")]

    def driver(self, arguments, log, session=False):
        return self.start([sys.executable, DRIVER] + arguments, log, session)

    def refused(self, arguments, log, text):
        """Runs the driver, which must fail saying text."""
        self.assertNotEqual(self.driver(arguments, log).wait(timeout=60), 0)
        self.assertIn(text, self.output(log))

    def output(self, log):
        with open(self.path(log)) as f:
            return f.read()

    def check_pgn(self, pgn):
        run = subprocess.run([PGN_CHECK, pgn], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout[-3000:])
        return sorted(int(line.split()[1]) for line in run.stdout.splitlines() if line.startswith("round "))


class ClusterMatch(Scratch):
    def test_a_killed_worker_loses_no_game_and_counts_none_twice(self):
        import psutil
        certs = self.certificates("certs")
        address = self.scheduler(certs)
        workers = [self.worker(address, certs, "w%d" % i) for i in range(3)]
        ca, cert, key = (os.path.join(certs, n) for n in ("ca.pem", "client.pem", "client.key"))
        # A referee planted in the cache under the real one's digest never runs.
        with open(REFEREE, "rb") as f:
            planted = self.path("cache/%s/%s" % (hashlib.sha256(f.read()).hexdigest(),
                                                 os.path.basename(os.path.realpath(REFEREE))))
        os.makedirs(os.path.dirname(planted), 0o700)
        with open(planted, "w") as f:
            f.write("#!/bin/sh\ntouch %s\n" % self.path("planted-ran"))
        os.chmod(planted, 0o755)
        # The second engine crashes at its 40th search of every game: the
        # longer games end in a crash, and the run goes on.
        driver = self.driver(["match", "--scheduler", address, "--tls-ca", ca, "--tls-cert", cert, "--tls-key", key,
                              "--referee", REFEREE, "--first", ENGINE, "--second", "%s crash 40 %s" % (FAULTY, ENGINE),
                              "--games", "12", "--pairs-per-task", "1", "--nodes", "300", "--tc", "1000+0",
                              "--openings", OPENINGS, "--pgn", "games.pgn", "--counts", "counts.json"], "driver.log")

        def busy_worker():
            # A worker in the middle of a task, after the first results are in.
            if not os.path.exists(self.path("counts.json")):
                return None
            for w in workers:
                refs = [c for c in psutil.Process(w.pid).children() if "referee" in c.name()]
                if refs:
                    return w, refs[0]
            return None

        victim, its_referee = wait_for(busy_worker, 180, "a worker playing a task")
        victim.send_signal(signal.SIGKILL)
        driver.wait(timeout=300)
        log = self.output("driver.log")
        self.assertIn(driver.returncode, (0, 1), log)  # 1: the crashes are faults
        wait_for(lambda: not its_referee.is_running() or its_referee.status() == psutil.STATUS_ZOMBIE, 20,
                 "the killed worker's referee to end")
        # Its engines see the end of their input and go too, rather than
        # waiting for commands on this machine for ever.
        cache = self.path("cache")

        def engines_left():
            return [p.pid for p in psutil.process_iter(["cmdline"], ad_value=None)
                    if any(a.startswith(cache) and a.endswith(("/marvolt", "faulty_engine.py"))
                           for a in (p.info["cmdline"] or []))]
        wait_for(lambda: not engines_left(), 20, "the killed worker's engines to end")

        with open(self.path("counts.json")) as f:
            counts = json.load(f)
        self.assertEqual(counts["games"], 12, log)
        self.assertEqual(sum(counts["wdl"]), 12)
        self.assertEqual(sum(counts["pairs"]), 6)
        self.assertEqual(sum(counts["endings"].values()), 12)
        self.assertEqual(counts["tasks"], 6)
        self.assertEqual(self.check_pgn(self.path("games.pgn")), list(range(1, 13)))
        crashes = counts["faults"]["second"]["crashes"]
        self.assertEqual(crashes, self.output("driver.log").count("second engine: crash"))
        self.assertEqual(counts["faults"]["first"]["crashes"], 0)
        self.assertFalse(os.path.exists(self.path("planted-ran")))
        # The task that ran again after the kill swept the killed one's work folder.
        self.assertEqual(os.listdir(self.path("cache/tasks")), [])
        # Each program and file went to the workers' cache once, under its
        # digest; the games name the openings file as given here.
        cached = [d for d in os.listdir(self.path("cache")) if d != "tasks"]
        self.assertEqual(len(cached), 4)
        self.assertEqual(sorted(n for d in cached for n in os.listdir(self.path("cache/" + d))),
                         sorted(["faulty_engine.py", os.path.basename(ENGINE), os.path.basename(REFEREE),
                                 os.path.basename(OPENINGS)]))
        with open(self.path("games.pgn")) as f:
            openings = [line for line in f if line.startswith("[Opening ")]
        self.assertEqual(len(openings), 12)
        self.assertTrue(all(line.startswith('[Opening "%s:' % OPENINGS) for line in openings), openings[0])


    def test_a_line_that_is_not_utf8_is_a_fault_and_the_match_goes_on(self):
        driver = self.driver(["match", "--workers", "2", "--referee", REFEREE, "--first", ENGINE, "--second",
                              "%s badbyte 3 %s" % (FAULTY, ENGINE), "--games", "4", "--pairs-per-task", "1",
                              "--nodes", "300"], "driver.log")
        self.assertEqual(driver.wait(timeout=300), 1, self.output("driver.log"))
        with open(self.path("match.json")) as f:
            counts = json.load(f)
        self.assertEqual(counts["games"], 4)
        self.assertEqual(counts["faults"]["second"]["protocol faults"], 16)  # four bad lines a game
        self.assertEqual(sum(counts["faults"]["first"].values()), 0)
        self.assertEqual(self.check_pgn(self.path("match.pgn")), [1, 2, 3, 4])


    def test_an_interrupted_match_goes_on_and_keeps_its_games(self):
        args = ["match", "--workers", "2", "--referee", REFEREE, "--first", ENGINE, "--second", ENGINE, "--games", "24",
                "--pairs-per-task", "1", "--nodes", "1000"]
        driver = self.driver(args, "first.log")

        def counted():
            try:
                with open(self.path("match.json")) as f:
                    return json.load(f)["tasks"] >= 2
            except (OSError, ValueError):
                return False
        wait_for(counted, 180, "two tasks counted")
        driver.kill()  # a lost driver: no chance to tidy up
        driver.wait()
        with open(self.path("match.json")) as f:
            first = json.load(f)
        self.assertLess(first["games"], 24, "the match ended before it was interrupted")
        with open(self.path("match.pgn"), "ab") as f:
            f.write(b'[Event "a game written but never counted"]\n')
        with open(self.path("match.pgn"), "rb") as f:
            kept = f.read()[:first["pgn_bytes"]]

        other = self.driver(args[:-1] + ["900"], "other.log")
        self.assertNotEqual(other.wait(timeout=60), 0)
        self.assertIn("other arguments", self.output("other.log"))

        driver = self.driver(args, "second.log")
        self.assertEqual(driver.wait(timeout=300), 0, self.output("second.log"))
        self.assertIn("%d games of match.json counted already" % first["games"], self.output("second.log"))
        with open(self.path("match.json")) as f:
            self.assertEqual(json.load(f)["games"], 24)
        with open(self.path("match.pgn"), "rb") as f:
            self.assertTrue(f.read().startswith(kept))
        self.assertEqual(self.check_pgn(self.path("match.pgn")), list(range(1, 25)))

        # Games that no counts file accounts for are not overwritten.
        os.rename(self.path("match.json"), self.path("elsewhere.json"))
        fresh = self.driver(args, "fresh.log")
        self.assertNotEqual(fresh.wait(timeout=60), 0)
        self.assertIn("does not count them", self.output("fresh.log"))


    def test_a_ctrl_c_at_the_terminal_stops_the_match_quietly_and_tidily(self):
        # As a terminal sends it: to the driver's whole process group,
        # the local cluster's workers and their referees too.
        self.env["TMPDIR"] = self.path("tmp")
        os.mkdir(self.env["TMPDIR"])
        driver = self.driver(["match", "--workers", "3", "--referee", REFEREE, "--first", ENGINE, "--second", ENGINE,
                              "--games", "40", "--pairs-per-task", "1", "--nodes", "2000"], "driver.log", session=True)
        wait_for(lambda: os.path.exists(self.path("match.json")), 180, "a task counted")
        os.killpg(driver.pid, signal.SIGINT)
        self.assertEqual(driver.wait(timeout=120), 130)
        log = self.output("driver.log")
        self.assertNotIn("Traceback", log)
        self.assertIn("run the same command to go on", log)
        # The tasks cut short left no work folders.
        self.assertEqual(os.listdir(self.path("cache/tasks")), [])
        self.assertEqual([n for n in os.listdir(self.env["TMPDIR"]) if "match" in n], [])

    def test_a_network_given_as_an_option_is_shipped_and_goes_by_its_content(self):
        network = self.path("net.nnue")
        shutil.copy(NETWORK, network)
        args = ["match", "--workers", "1", "--referee", REFEREE, "--first", ENGINE, "--second", ENGINE, "--games",
                "2", "--nodes", "200", "--first-option", "EvalFile=" + network]
        driver = self.driver(args, "first.log")
        self.assertEqual(driver.wait(timeout=120), 0, self.output("first.log"))
        with open(network, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(os.listdir(self.path("cache/" + digest)), ["net.nnue"])
        # Another network at the same path: the counts are of another match.
        with open(network, "ab") as f:
            f.write(b"\0")
        self.refused(args, "again.log", "other arguments or other programs")

    def test_a_second_driver_of_the_same_match_is_refused(self):
        args = ["match", "--workers", "2", "--referee", REFEREE, "--first", ENGINE, "--second", ENGINE, "--games", "200",
                "--pairs-per-task", "1", "--nodes", "2000"]
        first = self.driver(args, "first.log")
        wait_for(lambda: os.path.exists(self.path("match.json")), 180, "a task counted")
        for log, more in (("same.log", []), ("same-pgn.log", ["--counts", "other.json"])):
            self.refused(args + more, log, "another driver")
        self.assertIsNone(first.poll())
        first.send_signal(signal.SIGINT)
        self.assertEqual(first.wait(timeout=120), 130, self.output("first.log"))
        with open(self.path("match.json")) as f:
            self.assertEqual(self.check_pgn(self.path("match.pgn")), list(range(1, json.load(f)["games"] + 1)))

    def test_a_driver_lost_or_stopped_on_a_farm_leaves_no_task_playing(self):
        farm = self.farm(2)
        # Tasks of minutes: a stopped driver's would play on long after.
        args = ["match"] + farm + ["--referee", REFEREE, "--first", ENGINE, "--second", ENGINE, "--games", "400",
                                   "--pairs-per-task", "8", "--nodes", "50000"]
        for stop in ("killed", "interrupted"):
            with self.subTest(stop):
                driver = self.driver(args, stop + ".log")
                wait_for(lambda: len(self.referees()) == 2, 120, "both workers playing")
                # One copy of the programs on the farm, not one a worker.
                held = self.held_in_memory(farm)
                self.assertLessEqual(held, os.path.getsize(ENGINE) + os.path.getsize(REFEREE))
                driver.kill() if stop == "killed" else driver.send_signal(signal.SIGINT)
                driver.wait(timeout=60)
                wait_for(lambda: not self.referees(), 10, "the tasks of the %s driver to stop" % stop)
                log = self.output(stop + ".log")
                self.assertNotIn("Traceback", log)
                self.assertNotIn("never retrieved", log)

    def held_in_memory(self, farm):
        """Bytes of data that the farm's workers hold."""
        from distributed import Client
        from distributed.security import Security
        ca, cert, key = farm[3], farm[5], farm[7]
        security = Security(tls_ca_file=ca, tls_client_cert=cert, tls_client_key=key, require_encryption=True)
        with Client(farm[1], security=security, timeout="30s") as client:
            return sum(client.run(lambda dask_worker: sum(len(v) for v in dask_worker.data.values()
                                                          if isinstance(v, bytes))).values())

    def test_work_folders_of_dead_workers_are_swept(self):
        import psutil
        sys.path.insert(0, DRIVER)
        import tasks
        with mock.patch.dict(os.environ, MARVOLT_CLUSTER_CACHE=self.path("cache")):
            gone, unreaped = subprocess.Popen(["true"]), subprocess.Popen(["true"])
            gone.wait()
            wait_for(lambda: psutil.Process(unreaped.pid).status() == psutil.STATUS_ZOMBIE, 10, "a zombie")
            host = socket.gethostname()
            folders = {"match-%d-%s-dead1" % (gone.pid, host): False, "match-%d-%s-live1" % (os.getpid(), host): True,
                       "match-%d-%s-zombie" % (unreaped.pid, host): False,
                       "datagen-%d-other-host-x1" % gone.pid: True, "notes": True}
            root = self.path("cache/tasks")
            for name in folders:
                os.makedirs(os.path.join(root, name, "inside"))
            tasks.sweep()
            unreaped.wait()
            self.assertEqual({n: os.path.isdir(os.path.join(root, n)) for n in folders}, folders)


class ClusterCounts(Scratch):
    """The counts of a match as a driver reads them back: doctored by hand,
    or left by a driver lost between its writes."""

    MATCH = ["match", "--workers", "1", "--referee", REFEREE, "--first", ENGINE, "--second", ENGINE, "--games", "4",
             "--pairs-per-task", "1", "--nodes", "200"]

    @classmethod
    def setUpClass(cls):
        cls.played = tempfile.mkdtemp(prefix="marvolt-cluster-counts-")
        env = dict(os.environ, MARVOLT_CLUSTER_CACHE=os.path.join(cls.played, "cache"))
        subprocess.run([sys.executable, DRIVER] + cls.MATCH, cwd=cls.played, env=env, check=True,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.played, True)

    def test_a_doctored_counts_file_is_refused_and_its_pgn_kept(self):
        def set_to(field, value):
            return lambda r: r.__setitem__(field, value)

        def set_in(field, key, value):
            return lambda r: r[field].__setitem__(key, value)

        doctored = {
            "nothing changed": None,
            "pgn_bytes 0": set_to("pgn_bytes", 0),
            "a negative pgn_bytes": set_to("pgn_bytes", -5),
            "pgn_bytes inside a game": lambda r: r.__setitem__("pgn_bytes", r["pgn_bytes"] - 40),
            "pgn_bytes a byte short": lambda r: r.__setitem__("pgn_bytes", r["pgn_bytes"] - 1),
            "a short pairs": set_to("pairs", [1, 0]),
            "faults as a list": set_to("faults", []),
            "a word in done": set_to("done", ["zero", 2]),
            "a task twice in done": set_to("done", [0, 0]),
            "a task of no such games in done": set_to("done", [0, 1]),
            "a billion wins": set_in("wdl", 0, 10 ** 9),
            "wins that are not whole": set_in("wdl", 0, 1.5),
            "a count of the endings off": set_to("endings", {"checkmate": 1}),
            "tasks miscounted": set_to("tasks", 5),
            "a fault count that is true": lambda r: r["faults"]["first"].__setitem__("crashes", True),
            "a negative fault count": lambda r: r["faults"]["second"].__setitem__("hangs", -1),
        }
        for case, doctor in doctored.items():
            with self.subTest(case):
                folder = self.path(case)
                shutil.copytree(self.played, folder, ignore=shutil.ignore_patterns("cache"))
                with open(os.path.join(folder, "match.json")) as f:
                    record = json.load(f)
                if doctor:
                    doctor(record)
                with open(os.path.join(folder, "match.json"), "w") as f:
                    json.dump(record, f)
                with open(os.path.join(folder, "match.pgn"), "rb") as f:
                    pgn = f.read()
                run = subprocess.run([sys.executable, DRIVER] + self.MATCH, cwd=folder, env=self.env,
                                     capture_output=True, text=True, timeout=120)
                if doctor is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIn("4 games of match.json counted already", run.stdout)
                else:
                    self.assertNotEqual(run.returncode, 0, run.stdout)
                    self.assertIn("match.json is damaged", run.stderr)
                    self.assertNotIn("Traceback", run.stderr)
                with open(os.path.join(folder, "match.pgn"), "rb") as f:
                    self.assertEqual(f.read(), pgn)

    def test_a_driver_lost_between_its_writes_loses_no_game_and_counts_none_twice(self):
        sys.path.insert(0, DRIVER)
        import counts

        def game(n):
            return '[Event "test"]\n[Round "%d"]\n[Result "1-0"]\n\n1. e4 1-0\n\n' % n

        def task(start):
            return {"wdl": [1, 0, 1], "pairs": [0, 0, 1, 0, 0], "endings": {"checkmate": 2},
                    "faults": {"first": {"crashes": 0}, "second": {"crashes": 1}}, "pgn": game(start + 1) +
                    game(start + 2)}

        sizes = {s: 2 for s in range(0, 80, 2)}
        paths = self.path("m.json"), self.path("m.pgn")

        def ledger():
            ledger = counts.Ledger(*paths, {"games": 80}, sizes, None)
            ledger.open()
            return ledger

        def lose(ledger):  # a driver killed: its files closed, nothing more written
            for f in (ledger.pgn, ledger.journal):
                f.close()
            os.close(ledger._lock)

        first = ledger()
        for start in range(0, 40, 2):
            first.add(start, task(start))
            first.sync()
        self.assertGreater(first.since, 0)  # tasks in the journal alone
        with open(paths[0] + ".journal", "rb") as f:
            journal = f.read()
        first.add(40, task(40))  # its games written, the task not yet in the journal
        first.pgn.flush()
        lose(first)

        second = ledger()
        self.assertEqual((second.totals.tasks, second.totals.faults["second"]["crashes"]), (20, 20))
        self.assertEqual(second.done, set(range(0, 40, 2)))
        second.add(40, task(40))
        second.sync()
        with open(paths[0] + ".journal", "ab") as f:  # a task's line cut short
            f.write(b'{"start": 42, "wdl": [1,')
        second.pgn.write(game(43).encode())
        second.pgn.flush()
        lose(second)
        # Lost after the counts file was written and before the journal was
        # emptied: its lines are of tasks counted already.
        third = ledger()
        third.compact()
        with open(paths[0] + ".journal", "wb") as f:
            f.write(journal)
        lose(third)

        last = ledger()
        self.assertEqual(last.done, set(range(0, 42, 2)))
        self.assertEqual(last.totals.games, 42)
        last.close()
        with open(paths[1], "rb") as f:
            self.assertEqual(counts.rounds(f.read()), list(range(1, 43)))
        with open(paths[0]) as f:
            self.assertEqual(json.load(f)["tasks"], 21)


class ClusterSecurity(Scratch):
    def test_only_certified_clients_reach_the_scheduler(self):
        from distributed import Client
        from distributed.security import Security
        certs, stranger = self.certificates("certs"), self.certificates("other")
        address = self.scheduler(certs)

        def connects(**security):
            try:
                client = Client(address, security=Security(require_encryption=True, **security), timeout="5s")
            except Exception:  # refused: the handshake fails or times out
                return False
            client.close()
            return True

        mine = dict(tls_ca_file=os.path.join(certs, "ca.pem"), tls_client_cert=os.path.join(certs, "client.pem"),
                    tls_client_key=os.path.join(certs, "client.key"))
        self.assertTrue(connects(**mine))
        self.assertFalse(connects(tls_ca_file=mine["tls_ca_file"], tls_client_cert=os.path.join(stranger, "client.pem"),
                                  tls_client_key=os.path.join(stranger, "client.key")))  # another authority's
        # No certificate at all (Dask's client will not even try): a TLS
        # connection that trusts the scheduler but shows none is cut off,
        # where one with the client's certificate gets an answer.
        host, port = address[len("tls://"):].rsplit(":", 1)

        def refused_plainly(certificate):
            context = ssl.create_default_context(cafile=mine["tls_ca_file"])
            context.check_hostname = False
            if certificate:
                context.load_cert_chain(mine["tls_client_cert"], mine["tls_client_key"])
            with socket.create_connection((host, int(port)), timeout=10) as raw:
                try:
                    with context.wrap_socket(raw) as tls:
                        tls.sendall(b"\0" * 8)
                        return tls.recv(1) == b""
                except (ssl.SSLError, OSError):
                    return True

        self.assertTrue(refused_plainly(False))
        self.assertFalse(refused_plainly(True))
        try:
            client = Client(address.replace("tls://", "tcp://"), timeout="5s")
            client.close()
            self.fail("a plain connection reached the scheduler")
        except (OSError, TimeoutError):
            pass

    def test_a_worker_with_the_clients_key_is_refused_when_it_registers(self):
        certs = self.certificates("certs")
        address = self.scheduler(certs)
        table = dict(self.certificate_names(certs), **{"tls://farm1:8786": address, "16": "1",
                                                       "certs/worker.pem": os.path.join(certs, "client.pem"),
                                                       "certs/worker.key": os.path.join(certs, "client.key")})
        for name, argv in (("alone", ["dask", "worker", address, "--no-nanny", "--host", "127.0.0.1"] +
                            self.tls(certs, "client")), ("as documented", substituted(documented("worker"), table))):
            with self.subTest(name):
                worker = self.start(argv, name + ".log")
                self.assertNotEqual(worker.wait(timeout=120), 0)
                self.assertIn("is for connecting only", self.output(name + ".log"))
        self.assertIn("refused", self.output("scheduler.log"))

    def test_each_key_serves_only_its_role(self):
        certs = self.certificates("certs")

        def serves(role):
            """Whether a TLS server with the role's key is accepted by a peer of the authority."""
            import threading
            server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            server.load_cert_chain(os.path.join(certs, role + ".pem"), os.path.join(certs, role + ".key"))
            client = ssl.create_default_context(cafile=os.path.join(certs, "ca.pem"))
            client.check_hostname = False
            a, b = socket.socketpair()
            a.settimeout(10)
            b.settimeout(10)
            threading.Thread(target=lambda: self.handshake(server, a, server_side=True), daemon=True).start()
            return self.handshake(client, b, server_side=False)

        self.assertEqual({role: serves(role) for role in ("scheduler", "worker", "client")},
                         {"scheduler": True, "worker": True, "client": False})
        # A key of the farm's cannot make certificates that the farm accepts.
        run = subprocess.run(["openssl", "verify", "-CAfile", os.path.join(certs, "ca.pem"), "-untrusted",
                              os.path.join(certs, "worker.pem"), self.signed_by(certs, "worker")],
                             capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0, run.stdout)

    @staticmethod
    def handshake(context, sock, server_side):
        try:
            with context.wrap_socket(sock, server_side=server_side):
                return True
        except (ssl.SSLError, OSError):
            return False

    def signed_by(self, certs, role):
        key, request, cert = self.path("forged.key"), self.path("forged.csr"), self.path("forged.pem")
        subprocess.run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-subj", "/CN=forged", "-keyout", key, "-out", request], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", os.path.join(certs, role + ".pem"),
                        "-CAkey", os.path.join(certs, role + ".key"), "-CAcreateserial", "-days", "1", "-out", cert],
                       check=True, capture_output=True)
        return cert

    def test_the_cache_runs_only_files_of_their_digest_from_a_private_folder(self):
        sys.path.insert(0, DRIVER)
        import tasks
        data = b"#!/bin/sh\necho shipped\n"
        digest = hashlib.sha256(data).hexdigest()
        elsewhere = self.path("elsewhere")
        with open(elsewhere, "wb") as f:
            f.write(data)

        def write(path, content, mode):
            with open(path, "wb") as f:
                f.write(content)
            os.chmod(path, mode)

        # What was planted at <cache>/<digest>/referee: each is replaced by the shipped file.
        replaced = {
            "other content": lambda p: write(p, b"#!/bin/sh\necho planted\n", 0o755),
            "a cut-short copy": lambda p: write(p, data[:9], 0o755),
            "the right content, writable by others": lambda p: write(p, data, 0o777),
            "a link to the right content": lambda p: os.symlink(elsewhere, p),
        }
        for case, plant in replaced.items():
            with self.subTest(case), mock.patch.dict(os.environ, MARVOLT_CLUSTER_CACHE=self.path(case)):
                os.makedirs(os.path.join(self.path(case), digest), 0o700)
                plant(os.path.join(self.path(case), digest, "referee"))
                path = tasks.materialise((digest, "referee", 0o755, data))
                self.assertFalse(os.path.islink(path))
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o755)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)

        # Caches that others could write to, or files damaged on the way: refused.
        refused = {
            "a cache others may write": lambda c: os.chmod(c, 0o777),
            "a digest folder others may write": lambda c: os.chmod(os.path.join(c, digest), 0o777),
            "a digest folder that is a link": lambda c: (os.rmdir(os.path.join(c, digest)),
                                                         os.symlink(self.dir, os.path.join(c, digest))),
            "damaged data": None,
        }
        if os.getuid() == 0:
            refused["a cache of another user's"] = lambda c: os.chown(c, 65534, 65534)
        for case, spoil in refused.items():
            with self.subTest(case), mock.patch.dict(os.environ, MARVOLT_CLUSTER_CACHE=self.path(case)):
                os.makedirs(os.path.join(self.path(case), digest), 0o700)
                if spoil:
                    spoil(self.path(case))
                with self.assertRaises(RuntimeError):
                    tasks.materialise((digest, "referee", 0o755, data if spoil else data + b"#"))

    def test_a_cached_file_is_hashed_once_a_process_until_it_changes(self):
        sys.path.insert(0, DRIVER)
        import tasks
        data = b"#!/bin/sh\necho shipped\n" + b"#" * 100000
        shipped = (hashlib.sha256(data).hexdigest(), "referee", 0o755, data)
        self.enterContext(mock.patch.dict(os.environ, MARVOLT_CLUSTER_CACHE=self.path("cache")))
        hashed = self.enterContext(mock.patch.object(tasks, "_sha256", side_effect=tasks._sha256))
        path = tasks.materialise(shipped)
        for _ in range(5):
            self.assertEqual(tasks.materialise(shipped), path)
        self.assertEqual(hashed.call_count, 1)  # at its first use after it was written
        with open(path, "r+b") as f:  # the same size and modification time, other content
            f.write(b"#!/bin/sh\necho planted")
        os.utime(path, ns=(os.stat(path).st_atime_ns, os.stat(path).st_mtime_ns - 10 ** 9))
        tasks.materialise(shipped)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_a_farm_started_as_documented_serves_plain_http_on_loopback_only(self):
        from distributed import Client
        from distributed.security import Security
        certs = self.certificates("certs")
        address = self.scheduler(certs)
        table = dict(self.certificate_names(certs), **{"tls://farm1:8786": address, "16": "2"})
        workers = self.start(substituted(documented("worker"), table), "workers.log")
        security = Security(tls_ca_file=os.path.join(certs, "ca.pem"), require_encryption=True,
                            tls_client_cert=os.path.join(certs, "client.pem"),
                            tls_client_key=os.path.join(certs, "client.key"))
        with Client(address, security=security, timeout="30s") as client:
            client.wait_for_workers(2, timeout=120)
            info = client.scheduler_info()["workers"]
        # The workers' and nannies' comms are TLS (reachable, as a farm
        # needs); every other listener is plain HTTP and must stay local.
        comms = {int(a.rsplit(":", 1)[1]) for w, i in info.items() for a in (w, i["nanny"])}
        for pid in (self.scheduler_process.pid, workers.pid):
            sockets = listening(pid)
            self.assertTrue(sockets)
            self.assertEqual({(ip, port) for ip, port in sockets if port not in comms and ip != "127.0.0.1"}, set(),
                             sockets)

    def test_the_driver_listens_and_talks_on_loopback_only(self):
        run = subprocess.run([sys.executable, DRIVER, "match", "--first", ENGINE, "--second", ENGINE, "--games", "2",
                              "--scheduler", "tcp://192.0.2.1:8786"], capture_output=True, text=True, env=self.env,
                             cwd=self.dir)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("over TLS only", run.stderr)
        self.assertEqual(os.listdir(self.dir), [])  # refused before any file was made
        sys.path.insert(0, DRIVER)
        import argparse
        import connect
        parser = argparse.ArgumentParser()
        connect.add_arguments(parser)
        self.enterContext(mock.patch.dict(os.environ, MARVOLT_CLUSTER_CACHE=self.path("cache")))
        client, cluster = connect.open_client(parser.parse_args(["--workers", "1"]))
        try:
            self.assertTrue(cluster.scheduler_address.startswith("tls://127.0.0.1:"), cluster.scheduler_address)
            for w in client.scheduler_info()["workers"]:
                self.assertTrue(w.startswith("tls://127.0.0.1:"), w)
            # The scheduler's comm and HTTP, and each worker's nanny, comm and HTTP.
            sockets = listening(os.getpid())
            self.assertGreaterEqual(len(sockets), 5, sockets)
            self.assertEqual({ip for ip, _ in sockets}, {"127.0.0.1"}, sockets)
        finally:
            connect.close(client, cluster)


class ClusterDatagen(Scratch):
    def test_a_network_changed_at_the_same_path_is_another_run(self):
        network = self.path("net.nnue")
        with open(network, "wb") as f:
            f.write(b"first network")
        args = ["datagen", "--datagen", DATAGEN, "--output", "data.txt", "--positions", "600", "--chunk", "300",
                "--workers", "1", "--nodes", "400", "--eval-file", network]
        plan = self.path("data.txt.shards/run.json")
        driver = self.driver(args, "first.log")
        wait_for(lambda: os.path.exists(plan), 60, "the run's plan")
        driver.kill()
        driver.wait()
        with open(network, "wb") as f:
            f.write(b"other network")
        self.refused(args, "other.log", "other files (a network)")


class ClusterSlowDatagen(Scratch):
    def test_an_interrupted_run_keeps_its_chunks_and_resumes(self):
        args = ["datagen", "--datagen", DATAGEN, "--output", "data.txt", "--positions", "2400", "--chunk", "300",
                "--seed", "5", "--workers", "2", "--nodes", "400"]
        shards = self.path("data.txt.shards")
        chunk_files = lambda: sorted(n for n in os.listdir(shards) if n.startswith("chunk-") and "." not in n)
        driver = self.driver(args, "first.log")
        wait_for(lambda: os.path.isdir(shards) and len(chunk_files()) >= 2, 240, "two chunks")
        driver.send_signal(signal.SIGINT)
        self.assertEqual(driver.wait(timeout=60), 130, self.output("first.log"))
        kept = {}
        for name in chunk_files():
            with open(os.path.join(shards, name), "rb") as f:
                kept[name] = f.read()
            lines = kept[name].decode().splitlines()
            self.assertGreaterEqual(len(lines), 300)
            self.assertTrue(all(len(line.split(";")) == 4 for line in lines), name)
        self.assertLess(len(kept), 8)

        other = self.driver(args[:-1] + ["500"], "other.log")  # other arguments: refused
        self.assertNotEqual(other.wait(timeout=60), 0)
        self.assertIn("other arguments", self.output("other.log"))

        driver = self.driver(args, "second.log")
        self.assertEqual(driver.wait(timeout=400), 0, self.output("second.log"))
        self.assertIn("%d done already" % len(kept), self.output("second.log"))
        self.assertFalse(os.path.exists(shards))
        with open(self.path("data.txt"), "rb") as f:
            data = f.read()
        # The chunks of the first run are in the joined file as they were.
        for name, text in kept.items():
            self.assertIn(text, data)
        self.assertGreaterEqual(data.count(b"\n"), 2400)


class ClusterSlowSprt(Scratch):
    def test_the_test_ends_the_match(self):
        # The second engine plays an illegal move in every game: H1 of
        # 0 100 is accepted after a dozen pairs or so, long before the cap.
        driver = self.driver(["match", "--workers", "3", "--referee", REFEREE, "--first", ENGINE, "--second",
                              "%s illegal 3 %s" % (FAULTY, ENGINE), "--sprt", "0", "100", "--pairs-per-task", "1",
                              "--nodes", "300", "--tc", "1000+0"], "driver.log")
        driver.wait(timeout=300)
        log = self.output("driver.log")
        with open(self.path("match.json")) as f:
            counts = json.load(f)
        self.assertEqual(counts["sprt"]["accepted"], "H1", log)
        self.assertGreaterEqual(counts["sprt"]["llr"], counts["sprt"]["upper"])
        self.assertLess(counts["games"], 60)
        self.assertIn("SPRT: H1 accepted", log)
        self.assertEqual(len(self.check_pgn(self.path("match.pgn"))), counts["games"])


if __name__ == "__main__":
    if importlib.util.find_spec("distributed") is None:
        print("skipped: Dask (python3-distributed) is not installed; scripts/setup.sh python3-distributed")
        sys.exit(77)
    unittest.main()
