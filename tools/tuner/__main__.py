"""SPSA tuning of the search numbers marked MARVOLT_TUNABLE in
src/search/parameters.h, with a tuning build (-DMARVOLT_TUNE=ON) whose UCI
options set them (docs/tuning.md).

  python3 tools/tuner params --output tune.csv
  python3 tools/tuner run --params tune.csv --state tune.json --iterations 2000 --pairs 8 \\
      --engine build-tune/marvolt --tc 2+0.02 --concurrency 4 [referee options]
  python3 tools/tuner run ... --cluster --workers 4 [cluster and referee options]
  python3 tools/tuner svg --params tune.csv --state tune.json --output tune.svg
  python3 tools/tuner patch --params tune.csv --state tune.json --output tune.patch

`run` writes its state after every iteration and goes on from it when
started again with the same state file; options it does not know go to the
referee (or to the cluster driver with --cluster).
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chart  # noqa: E402
import matches  # noqa: E402
import params as tune_params  # noqa: E402
import spsa  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HEADER = "src/search/parameters.h"
DEFAULTS = {"iterations": None, "pairs": 8, "a_ratio": 0.1, "seed": 1}


def say(text):
    print(text, flush=True)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def load_params(path):
    try:
        return tune_params.read_tune_file(read_text(path))
    except (OSError, ValueError) as e:
        raise SystemExit("tuner: %s: %s" % (path, e))


def engine_options(engine):
    """The spin options an engine lists for "uci": name to (min, max)."""
    try:
        out = subprocess.run(engine.split(), input="uci\nquit\n", capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        raise SystemExit("tuner: cannot ask %s for its options: %s" % (engine, e))
    spins = {}
    for line in out.splitlines():
        m = re.match(r"option name (.+) type spin default \S+ min (-?\d+) max (-?\d+)$", line.strip())
        if m:
            spins[m.group(1)] = (int(m.group(2)), int(m.group(3)))
    return spins


def open_run(args, params):
    given = {k: getattr(args, k) for k in spsa.Run.SETTINGS}
    if os.path.exists(args.state):
        try:
            run = spsa.load(args.state, params)
        except (OSError, ValueError, KeyError, TypeError) as e:
            raise SystemExit("tuner: %s cannot be resumed (%s); give another --state to start afresh" % (
                args.state, e))
        for k, v in given.items():
            if v is not None and v != run.settings[k]:
                raise SystemExit("tuner: %s is a run with --%s %s, not %s" % (
                    args.state, k.replace("_", "-"), run.settings[k], v))
        say("tuner: %s: going on after iteration %d of %d" % (args.state, run.iteration, run.settings["iterations"]))
        return run
    settings = {k: DEFAULTS[k] if v is None else v for k, v in given.items()}
    if not settings["iterations"] or settings["iterations"] < 1 or settings["pairs"] < 1:
        raise SystemExit("tuner: a new run needs --iterations N (and --pairs of 1 or more)")
    return spsa.Run(params, *(settings[k] for k in spsa.Run.SETTINGS))


def make_match(args, params, seed, passed, work):
    names = [p.name for p in params]
    if args.fake_match:
        with open(args.fake_match, encoding="utf-8") as f:
            return matches.FakeMatch(json.load(f), names, seed)
    spins = engine_options(args.engine)
    missing = [p.name for p in params if p.name not in spins]
    if missing:
        raise SystemExit("tuner: %s has no option %s: is it a tuning build (-DMARVOLT_TUNE=ON)?" % (
            args.engine, ", ".join(missing)))
    # The engine ignores values outside its own bounds.
    wider = [p.name for p in params if p.min < spins[p.name][0] or p.max > spins[p.name][1]]
    if wider:
        raise SystemExit("tuner: the bounds of %s are wider than the engine's; widen them in parameters.h" %
                         ", ".join(wider))
    if args.cluster:
        driver = os.path.join(ROOT, "tools", "cluster")
        return matches.ClusterMatch(driver, args.referee, args.engine, names, passed, work)
    return matches.RefereeMatch(args.referee, args.engine, names, passed, work)


def moved_most(run, count=4):
    """The parameters furthest from their start, relative to their range."""
    moves = sorted(zip(run.params, run.theta), key=lambda pt: -abs(pt[1] - pt[0].start) / (pt[0].max - pt[0].min))
    return ", ".join("%s %.2f (%+.2f)" % (p.name, t, t - p.start) for p, t in moves[:count])


def clock(seconds):
    s = int(seconds)
    return "%d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)


def progress_line(run, result):
    """The iteration's games, all games of theta+ against theta-, the time
    and speed, and the parameters that moved most."""
    w, d, l = run.wdl
    games = w + d + l
    score = (w + d / 2) / games if games else 0.5
    pairs = run.iteration * run.settings["pairs"]
    rate = pairs / run.elapsed if run.elapsed > 0 else 0.0
    line = "iteration %d/%d: +%d =%d -%d | all %d pairs: +%d =%d -%d, theta+ %.1f%% | %s, %.2f pairs/s" % (
        run.iteration, run.settings["iterations"], *result.wdl, pairs, w, d, l, 100 * score, clock(run.elapsed),
        rate)
    if run.faults:
        line += " | faults %d (%s)" % (sum(run.faults.values()), ", ".join(
            "%s %d" % kv for kv in sorted(run.faults.items())))
    return line + " | " + moved_most(run)


def write_outputs(run, args):
    if args.svg:
        spsa.write_whole(args.svg, chart.svg(run))


def write_patch(run, header, output):
    relative = os.path.relpath(os.path.abspath(header), ROOT)
    try:
        patch = tune_params.header_patch(read_text(header), run.values(), relative)
    except (OSError, ValueError) as e:
        raise SystemExit("tuner: %s: %s" % (header, e))
    if output:
        spsa.write_whole(output, patch)
    else:
        sys.stdout.write(patch)


def run_command(args, passed):
    params = load_params(args.params)
    run = open_run(args, params)
    work = os.path.splitext(args.state)[0]
    match = make_match(args, params, run.settings["seed"], passed, work)
    openings = None if args.fake_match else matches.read_openings(args.openings)
    openings_file = work + ".openings.epd"
    pairs = run.settings["pairs"]
    try:
        while not run.done:
            started = time.monotonic()
            delta, cs, a_s = run.plan()
            plus = spsa.perturbed(run.theta, params, cs, delta, +1)
            minus = spsa.perturbed(run.theta, params, cs, delta, -1)
            if openings is not None:
                chosen = matches.iteration_openings(openings, run.settings["seed"], run.iteration * pairs, pairs)
                spsa.write_whole(openings_file, "\n".join(chosen) + "\n")
            result = match.play(plus, minus, pairs, openings_file, run.iteration)
            run.elapsed += time.monotonic() - started
            run.step(delta, cs, a_s, result)
            spsa.save(run, args.state)
            write_outputs(run, args)
            say(progress_line(run, result))
    except KeyboardInterrupt:
        say("tuner: interrupted; %s holds iteration %d, the same command goes on from it" % (
            args.state, run.iteration))
        return 130
    if os.path.exists(openings_file):
        os.remove(openings_file)
    write_outputs(run, args)
    if args.patch:
        write_patch(run, args.header, args.patch)
    say("tuner: done, %d iterations; theta: %s" % (run.iteration, ", ".join(
        "%s=%d" % kv for kv in run.values().items())))
    return 0


def stored_run(args):
    params = load_params(args.params)
    try:
        return spsa.load(args.state, params)
    except (OSError, ValueError, KeyError, TypeError) as e:
        raise SystemExit("tuner: %s: %s" % (args.state, e))


def main(argv):
    parser = argparse.ArgumentParser(prog="tools/tuner", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    header = os.path.join(ROOT, HEADER)

    p = commands.add_parser("params", help="the tune file (CSV) from the MARVOLT_TUNABLE lines of the header")
    p.add_argument("--header", default=header, help="the header (%s)" % HEADER)
    p.add_argument("--r-end", type=float, default=tune_params.R_END, help="r_end of every parameter (0.002)")
    p.add_argument("--output", help="the file to write (default: standard output)")

    r = commands.add_parser("run", help="tune: play iterations until the planned number is reached")
    r.add_argument("--params", required=True, help="the tune file (tools/tuner params)")
    r.add_argument("--state", required=True, help="the run's state, written after every iteration; an existing "
                   "one is resumed")
    r.add_argument("--iterations", type=int, help="iterations of the run (needed for a new run)")
    r.add_argument("--pairs", type=int, help="game pairs per iteration (8)")
    r.add_argument("--a-ratio", type=float, help="A as a share of the planned pairs (0.1)")
    r.add_argument("--seed", type=int, help="the seed of the directions and the opening order (1)")
    r.add_argument("--engine", default=os.path.join(ROOT, "build-tune", "marvolt"),
                   help="the tuning build's engine (build-tune/marvolt)")
    r.add_argument("--referee", default=os.path.join(ROOT, "build", "tools", "referee"),
                   help="the referee (build/tools/referee)")
    r.add_argument("--openings", default=os.path.join(ROOT, "tools", "openings", "balanced.epd"),
                   help="the openings (tools/openings/balanced.epd)")
    r.add_argument("--cluster", action="store_true", help="play through tools/cluster match (give --workers N "
                   "or --scheduler ...)")
    r.add_argument("--fake-match", metavar="MODEL", help="games of a model of known strengths (matches.FakeMatch) "
                   "in place of an engine, for checking the tuner")
    r.add_argument("--svg", help="the parameters' paths, rewritten after every iteration")
    r.add_argument("--patch", help="at the end, the header with the tuned values as a patch")
    r.add_argument("--header", default=header, help="the header the patch is for (%s)" % HEADER)

    for name, text in (("svg", "the parameters' paths as an SVG"), ("patch", "theta rounded, as a patch of the "
                                                                     "header")):
        c = commands.add_parser(name, help=text)
        c.add_argument("--params", required=True)
        c.add_argument("--state", required=True)
        c.add_argument("--output", help="the file to write (default: standard output)")
        if name == "patch":
            c.add_argument("--header", default=header, help="the header (%s)" % HEADER)

    args, rest = parser.parse_known_args(argv)
    if rest and args.command != "run":
        parser.error("unrecognised arguments: " + " ".join(rest))
    if args.command == "params":
        try:
            found = tune_params.parse_header(read_text(args.header))
        except (OSError, ValueError) as e:
            raise SystemExit("tuner: %s: %s" % (args.header, e))
        for q in found:
            q.r_end = args.r_end
        text = tune_params.write_tune_file(found)
        if args.output:
            spsa.write_whole(args.output, text)
        else:
            sys.stdout.write(text)
        return 0
    if args.command == "run":
        # A tuner stopped by kill or a batch system ends as after Ctrl-C.
        signal.signal(signal.SIGTERM, signal.default_int_handler)
        return run_command(args, rest)
    run = stored_run(args)
    if args.command == "patch":
        write_patch(run, args.header, args.output)
    elif args.output:
        spsa.write_whole(args.output, chart.svg(run))
    else:
        sys.stdout.write(chart.svg(run))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
