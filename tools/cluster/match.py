"""`match`: a referee run spread over a Dask cluster. The schedule of games
is the referee's own (opening k in games 2k and 2k+1); each task plays a few
pairs of it with the native referee on one worker (--skip, --games), so the
games and openings are those one referee would have played. Results are
counted as they come back: live progress, the PGN and the counts file
(rewritten whole after every task), and with --sprt the test ends the run
and cancels the tasks still out. The counts file names the match and the
tasks it holds, so that the same command after an interruption plays only
the rest and appends to the PGN.
"""
import json
import os
import time

import connect
import stats
import tasks
from shipping import Shipment, file_key

DRIVER_OWN = ("--concurrency", "--skip", "--games", "--pgn", "--log", "--progress", "--first", "--second",
              "--summary-json")


def add_arguments(parser, root):
    parser.add_argument("--referee", default=os.path.join(root, "build", "tools", "referee"),
                        help="the referee program (default: build/tools/referee)")
    parser.add_argument("--first", required=True, help="the first engine's command, as for the referee")
    parser.add_argument("--second", required=True, help="the second engine's command")
    parser.add_argument("--games", type=int, help="games to play (with --sprt: at most; default 100000)")
    parser.add_argument("--sprt", nargs="+", type=float, metavar="ELO",
                        help="ELO0 ELO1 [ALPHA BETA]: stop once H0 or H1 is accepted (logistic Elo)")
    parser.add_argument("--pairs-per-task", type=int, default=4, help="game pairs per task (4)")
    parser.add_argument("--pgn", default="match.pgn", help="every game (match.pgn), appended to when the match "
                        "goes on")
    parser.add_argument("--counts", default="match.json", help="the counts so far (match.json); the same command "
                        "with them goes on from there")


class Totals:
    def __init__(self, sprt):
        self.wdl = [0, 0, 0]
        self.pairs = [0] * 5
        # By engine, then by the referee's names of the counts ("crashes", ...).
        self.faults = {"first": {}, "second": {}}
        self.endings = {}
        self.tasks = 0
        self.sprt = sprt
        self.verdict = None
        self.llr = 0.0

    @property
    def games(self):
        return sum(self.wdl)

    def restore(self, record):
        """The counts of an earlier run of the same match, from its record."""
        self.wdl, self.pairs, self.faults = record["wdl"], record["pairs"], record["faults"]
        self.endings, self.tasks = record["endings"], record["tasks"]
        if self.sprt:
            self.llr = self.sprt.llr(self.pairs)
            self.verdict = record["sprt"]["accepted"]

    def add(self, r):
        self.tasks += 1
        self.wdl = [a + b for a, b in zip(self.wdl, r["wdl"])]
        self.pairs = [a + b for a, b in zip(self.pairs, r["pairs"])]
        for side, counts in self.faults.items():
            for name, n in r["faults"].get(side, {}).items():
                counts[name] = counts.get(name, 0) + n
        for name, n in r["endings"].items():
            self.endings[name] = self.endings.get(name, 0) + n
        if self.sprt:
            self.llr = self.sprt.llr(self.pairs)
            self.verdict = self.verdict or self.sprt.decide(self.llr)

    def line(self, total, running):
        elo = stats.pentanomial_elo(self.pairs)
        text = "[%d/%d] +%d =%d -%d" % (self.games, total, *self.wdl)
        if elo:
            text += ", Elo %s (95%%, %d pairs)" % (stats.estimate_text(*elo), sum(self.pairs))
        if self.sprt:
            text += ", LLR %.2f [%.2f, %.2f]" % (self.llr, self.sprt.lower, self.sprt.upper)
        faults = ", ".join("%s %d" % (side, sum(n.values())) for side, n in self.faults.items())
        return text + "; tasks done %d, queued or running %d; faults %s" % (self.tasks, running, faults)

    def record(self, requested):
        data = {"games": self.games, "requested": requested, "wdl": self.wdl, "pairs": self.pairs,
                "endings": self.endings, "faults": self.faults, "tasks": self.tasks}
        if self.sprt:
            data["sprt"] = {"elo0": self.sprt.elo0, "elo1": self.sprt.elo1, "alpha": self.sprt.alpha,
                            "beta": self.sprt.beta, "llr": self.llr, "lower": self.sprt.lower,
                            "upper": self.sprt.upper, "accepted": self.verdict}
        return data


def engine_name(command, side, arguments):
    """The referee's name for an engine, from the command as given here
    rather than its path in a worker's cache."""
    pairs = list(zip(arguments, arguments[1:]))
    options = [v for k, v in pairs if k == "--option"] + [v for k, v in pairs if k == "--%s-option" % side]
    return command + (" (%s)" % ", ".join(options) if options else "")


def write_whole(path, text):
    part = path + ".part"
    with open(part, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(part, path)


def resume(args, plan, totals):
    """The task starts already played and the PGN to append to. The counts
    file names the match it counts, the tasks it holds and the PGN's length
    after their games: a rerun of the same match goes on from there (games
    written after the last count are played again), and any other match is
    refused rather than overwriting its games."""
    try:
        with open(args.counts, encoding="utf-8") as f:
            record = json.load(f)
    except FileNotFoundError:
        record = None
    except (OSError, ValueError) as e:
        raise SystemExit("cluster match: %s cannot be read (%s); move it away to start afresh" % (args.counts, e))
    if record is None:
        if os.path.exists(args.pgn) and os.path.getsize(args.pgn):
            raise SystemExit("cluster match: %s holds games and %s does not count them; move it away or choose "
                             "another --pgn" % (args.pgn, args.counts))
        return set(), open(args.pgn, "wb")
    if not isinstance(record, dict) or record.get("plan") != plan:
        raise SystemExit("cluster match: %s counts a match of other arguments or other programs; rerun that "
                         "command, or move %s and %s away" % (args.counts, args.counts, args.pgn))
    try:
        totals.restore(record)
        done, length = set(record["done"]), int(record["pgn_bytes"])
    except (KeyError, TypeError, ValueError) as e:
        raise SystemExit("cluster match: %s is damaged (%r); move it away to start afresh" % (args.counts, e))
    size = os.path.getsize(args.pgn) if os.path.exists(args.pgn) else -1
    if size < length:
        raise SystemExit("cluster match: %s is shorter than %s says (%d bytes, not %d): it is not that match's"
                         % (args.pgn, args.counts, size, length))
    pgn = open(args.pgn, "r+b")
    pgn.truncate(length)
    pgn.seek(length)
    return done, pgn


def run(args, referee_arguments):
    for a in referee_arguments:
        if a in DRIVER_OWN:
            raise SystemExit("cluster match: %s is the driver's own" % a)
    sprt = None
    if args.sprt:
        if len(args.sprt) not in (2, 4):
            raise SystemExit("cluster match: --sprt ELO0 ELO1 [ALPHA BETA]")
        try:
            sprt = stats.Sprt(*args.sprt)
        except ValueError as e:
            raise SystemExit("cluster match: %s" % e)
    total = args.games or (100000 if sprt else 0)
    if total <= 0 or args.pairs_per_task < 1:
        raise SystemExit("cluster match: --games N (or --sprt) and --pairs-per-task of 1 or more")
    per_task = 2 * args.pairs_per_task
    plan = {"referee": file_key(args.referee), "first": [file_key(w) for w in args.first.split()],
            "second": [file_key(w) for w in args.second.split()],
            "arguments": [file_key(a) for a in referee_arguments], "games": total, "per_task": per_task,
            "sprt": args.sprt}
    totals = Totals(sprt)
    done, pgn = resume(args, plan, totals)
    starts = [s for s in range(0, total, per_task) if s not in done]
    earlier = totals.games
    if done:
        connect.say("cluster match: %d games of %s counted already, %d tasks to go" % (
            earlier, args.counts, 0 if totals.verdict else len(starts)))
    if totals.verdict or not starts:
        pgn.close()
        return report(totals, sprt, 0.0, 0)

    client, cluster = connect.open_client(args)
    started = time.monotonic()
    elapsed = 0.0
    outstanding = {}
    try:
        from distributed import as_completed
        ship = Shipment(client)
        referee = ship.add(args.referee)
        first, second = ship.words(args.first), ship.words(args.second)
        passed = [ship.add(a) if os.path.isfile(a) else a for a in referee_arguments]
        names = {i: a for i, a in zip(passed, referee_arguments) if isinstance(i, int)}
        for side, command in (("first", args.first), ("second", args.second)):
            if "--%s-name" % side not in referee_arguments:
                passed += ["--%s-name" % side, engine_name(command, side, referee_arguments)]
        threads = sum(client.nthreads().values()) or 1
        connect.say("cluster match: %d games in tasks of %d, %d worker threads%s" % (
            total, per_task, threads, "; SPRT elo0 %g elo1 %g (logistic), alpha %g, beta %g: LLR bounds "
            "[%.2f, %.2f]" % (sprt.elo0, sprt.elo1, sprt.alpha, sprt.beta, sprt.lower, sprt.upper) if sprt else ""))
        files = [(d, n, m, ship.files[i][3]) for i, (d, n, m, _) in enumerate(ship.files)]
        referee_file = files[referee]

        def submit(skip):
            games = min(per_task, total - skip)
            f = client.submit(tasks.play_pairs, referee_file, files, first, second, passed, names, skip, games,
                              key="pairs-%d-%s" % (skip, os.urandom(4).hex()), pure=False, retries=2)
            outstanding[f] = skip
            return f

        # A window of tasks a few deep per thread keeps every worker busy
        # without handing the scheduler the whole of a long test.
        window = max(8, 3 * threads)
        queue = as_completed([submit(s) for s in starts[:window]])
        next_start = window
        for future in queue:
            skip = outstanding.pop(future)
            if future.status != "finished":
                raise SystemExit("cluster match: the task of games %d-%d failed: %s" % (
                    skip + 1, skip + per_task, future.exception()))
            result = future.result()
            totals.add(result)
            pgn.write(result["pgn"].encode("utf-8"))
            pgn.flush()
            os.fsync(pgn.fileno())
            done.add(skip)
            record = dict(totals.record(total), plan=plan, done=sorted(done), pgn_bytes=pgn.tell())
            write_whole(args.counts, json.dumps(record, indent=1) + "\n")
            for line in result["fault_lines"]:
                connect.say("  " + line)
            connect.say(totals.line(total, len(outstanding)))
            elapsed = time.monotonic() - started
            if totals.verdict:
                connect.say("SPRT: %s accepted after %d pairs (LLR %.2f); cancelling %d tasks" % (
                    totals.verdict, sum(totals.pairs), totals.llr, len(outstanding)))
                client.cancel(list(outstanding))
                outstanding.clear()
                break
            threads = sum(client.nthreads().values()) or threads
            while next_start < len(starts) and len(outstanding) < max(8, 3 * threads):
                queue.add(submit(starts[next_start]))
                next_start += 1
    except KeyboardInterrupt:
        connect.warn("cluster match: interrupted; %s and %s hold the %d games counted: run the same command "
                     "to go on" % (args.pgn, args.counts, totals.games))
        client.cancel(list(outstanding))
        return 130
    finally:
        pgn.close()
        connect.close(client, cluster)

    return report(totals, sprt, elapsed, totals.games - earlier)


def report(totals, sprt, elapsed, played):
    minutes = elapsed / 60  # to the last result: closing the cluster is not playing
    rate = ", this run %.1f games per minute" % (played / max(minutes, 1e-9)) if played else ""
    connect.say("\nfirst engine: +%d =%d -%d in %d games%s" % (*totals.wdl, totals.games, rate))
    connect.say("pairs by the first engine's points out of 2: 0: %d, 1/2: %d, 1: %d, 3/2: %d, 2: %d" % tuple(
        totals.pairs))
    for side, n in totals.faults.items():
        connect.say("%s engine: %s" % (side, ", ".join("%s %d" % kv for kv in n.items())))
    if sprt:
        connect.say("SPRT: " + ("%s accepted" % totals.verdict if totals.verdict else
                                "no decision after %d games" % totals.games))
    # Any fault fails the match, as it fails the referee.
    return 1 if any(sum(n.values()) for n in totals.faults.values()) else 0
