"""`match`: a referee run spread over a Dask cluster. The schedule of games
is the referee's own (opening k in games 2k and 2k+1); each task plays a few
pairs of it with the native referee on one worker (--skip, --games), so the
games and openings are those one referee would have played. Results are
counted as they come back: live progress, the PGN and the counts (see
counts.py), and with --sprt the test ends the run and cancels the tasks
still out. The counts name the match and the tasks they hold, so that the
same command after an interruption plays only the rest and appends to the
PGN.
"""
import os
import time

import connect
import counts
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


def engine_name(command, side, arguments):
    """The referee's name for an engine, from the command as given here
    rather than its path in a worker's cache."""
    pairs = list(zip(arguments, arguments[1:]))
    options = [v for k, v in pairs if k == "--option"] + [v for k, v in pairs if k == "--%s-option" % side]
    return command + (" (%s)" % ", ".join(options) if options else "")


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
    sizes = {s: min(per_task, total - s) for s in range(0, total, per_task)}
    ledger = counts.Ledger(args.counts, args.pgn, plan, sizes, sprt)
    try:
        ledger.open()
        return play(args, referee_arguments, ledger, total, per_task)
    finally:
        ledger.close()


def play(args, referee_arguments, ledger, total, per_task):
    totals, sprt = ledger.totals, ledger.sprt
    starts = [s for s in ledger.sizes if s not in ledger.done]
    earlier = totals.games
    if ledger.done:
        connect.say("cluster match: %d games of %s counted already, %d tasks to go" % (
            earlier, args.counts, 0 if totals.verdict else len(starts)))
    if totals.verdict or not starts:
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
        passed = [ship.word(a) for a in referee_arguments]
        for side, command in (("first", args.first), ("second", args.second)):
            if "--%s-name" % side not in referee_arguments:
                passed += ["--%s-name" % side, engine_name(command, side, referee_arguments)]
        threads = sum(client.nthreads().values()) or 1
        connect.say("cluster match: %d games in tasks of %d, %d worker threads%s" % (
            total, per_task, threads, "; SPRT elo0 %g elo1 %g (logistic), alpha %g, beta %g: LLR bounds "
            "[%.2f, %.2f]" % (sprt.elo0, sprt.elo1, sprt.alpha, sprt.beta, sprt.lower, sprt.upper) if sprt else ""))
        files, names = ship.files, ship.given
        referee_file = files[referee]

        def submit(skips):
            n = len(skips)
            if not n:
                return []
            futures = connect.submit(client, tasks.play_pairs, [referee_file] * n, [files] * n, [first] * n,
                                     [second] * n, [passed] * n, [names] * n, skips, [ledger.sizes[s] for s in skips],
                                     key=["pairs-%d-%s" % (s, os.urandom(4).hex()) for s in skips])
            outstanding.update(zip(futures, skips))
            return futures

        # A window of tasks six deep per thread keeps every worker busy, even
        # while the driver counts a batch, without handing the scheduler the
        # whole of a long test.
        window = max(8, 6 * threads)
        queue = as_completed(submit(starts[:window]))
        next_start = window
        shown = checked = time.monotonic()
        # The tasks that finish together are counted together: one gather,
        # one sync of the files and at most a progress line a second,
        # however fast they come.
        for batch in queue.batches():
            finished = []
            for future in batch:
                skip = outstanding.pop(future)
                if future.status == "finished":
                    finished.append((future, skip))
                elif ship.renew():  # a file lost with its worker: the task again, with a new copy
                    queue.update(submit([skip]))
                else:
                    raise SystemExit("cluster match: the task of games %d-%d failed: %s" % (
                        skip + 1, skip + ledger.sizes[skip], future.exception()))
            for (_, skip), result in zip(finished, client.gather([f for f, _ in finished])):
                if totals.verdict:
                    break  # finished with the test's last one: not counted, as if cancelled
                try:
                    ledger.add(skip, result)
                except counts.Damaged as e:
                    raise SystemExit("cluster match: %s" % e)
                for line in result["fault_lines"]:
                    connect.say("  " + line)
            now = time.monotonic()
            if not totals.verdict:
                # The next tasks first: the workers play them while the
                # files are synced.
                if now - checked >= 5:
                    threads = sum(client.nthreads().values()) or threads
                    ship.renew()
                    checked = now
                more = submit(starts[next_start:next_start + max(0, max(8, 6 * threads) - len(outstanding))])
                next_start += len(more)
                queue.update(more)
            ledger.sync()
            elapsed = now - started
            if now - shown >= 1 or totals.verdict or not outstanding:
                connect.say(totals.line(total, len(outstanding)))
                shown = now
            if totals.verdict:
                connect.say("SPRT: %s accepted after %d pairs (LLR %.2f); cancelling %d tasks" % (
                    totals.verdict, sum(totals.pairs), totals.llr, len(outstanding)))
                client.cancel(list(outstanding))
                outstanding.clear()
                break
    except KeyboardInterrupt:
        connect.interrupted("cluster match: interrupted; %s and %s hold the %d games counted: run the same "
                            "command to go on" % (args.pgn, args.counts, totals.games))
        client.cancel(list(outstanding))
        return 130
    finally:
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
