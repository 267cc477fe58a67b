"""The SPSA tuner (tools/tuner): its gains, directions and steps; its
convergence on games of known strengths; a run killed and resumed against
one never interrupted; what the referee is given (sides, openings, the
options passed on), with a stand-in; the header's tunable lines, the tune
file and the patch; and the release engine, which lists none of the
tunable numbers.
Run with a class name to run one group (ctest does)."""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TUNER = os.path.join(ROOT, "tools", "tuner")
sys.path.insert(0, TUNER)
import chart  # noqa: E402
import matches  # noqa: E402
import params  # noqa: E402
import spsa  # noqa: E402

# Three parameters of a model whose best values are away from the start.
PARAMS = [params.Param("Margin", 20, 0, 100, 5, 0.01), params.Param("Divisor", 300, 100, 500, 20, 0.01),
          params.Param("Depth", 5, 0, 10, 1, 0.01)]
MODEL = {"optimum": {"Margin": 70, "Divisor": 200, "Depth": 7}, "width": {"Margin": 50, "Divisor": 200, "Depth": 5},
         "elo": 100}

HEADER = """// Fixture: marked numbers among plain ones.
// MARVOLT_TUNABLE(type, Name, value, min, max, c_end) in a comment is no entry.
constexpr int PlainNumber = 3;
MARVOLT_TUNABLE(int, FirstMargin, 120, 60, 250, 10);  // a margin
  MARVOLT_TUNABLE( Value ,Offset,-106, -300, 0, 15 );
MARVOLT_TUNABLE(Depth, MinDepth, 7, 4, 10, 1);
"""


def play_out(run, match):
    while not run.done:
        delta, cs, a_s = run.plan()
        plus = spsa.perturbed(run.theta, run.params, cs, delta, +1)
        minus = spsa.perturbed(run.theta, run.params, cs, delta, -1)
        run.step(delta, cs, a_s, match.play(plus, minus, run.settings["pairs"], None, run.iteration))
    return run


class Arithmetic(unittest.TestCase):
    def test_gains_end_at_c_end_and_r_end(self):
        # Over P planned pairs the last pair's c_k is c_end and a_k / c_k^2 is r_end,
        # with c_k falling all the way.
        for planned, big_a in ((1000, 100), (16000, 1600), (50, 0)):
            for p, (a, c) in zip(PARAMS, spsa.gains(PARAMS, planned, big_a)):
                self.assertAlmostEqual(spsa.c_k(c, planned - 1), p.c_end)
                self.assertAlmostEqual(spsa.a_k(a, big_a, planned - 1) / p.c_end ** 2, p.r_end)
                self.assertAlmostEqual(spsa.c_k(c, 0), p.c_end * planned ** spsa.GAMMA)
                self.assertGreater(spsa.c_k(c, planned // 2), spsa.c_k(c, planned // 2 + 1))
                self.assertGreater(spsa.a_k(a, big_a, planned // 2), spsa.a_k(a, big_a, planned // 2 + 1))

    def test_direction_is_rademacher(self):
        rng = random.Random(5)
        draws = [spsa.direction(rng, 3) for _ in range(4000)]
        self.assertEqual({d for row in draws for d in row}, {-1, 1})
        for i in range(3):
            self.assertLess(abs(sum(row[i] for row in draws)) / 4000, 0.05)
        # Independent coordinates: their products average out too.
        self.assertLess(abs(sum(row[0] * row[1] for row in draws)) / 4000, 0.05)

    def test_perturbation_is_rounded_and_clamped(self):
        p = PARAMS[0]  # [0, 100]
        cases = [  # theta, c, direction, theta+, theta-
            (50.0, 5.0, 1, 55, 45), (50.0, 5.0, -1, 45, 55), (50.4, 1.2, 1, 52, 49),
            (98.0, 5.0, 1, 100, 93), (2.0, 5.0, 1, 7, 0), (0.0, 5.0, -1, 0, 5)]
        for theta, c, d, plus, minus in cases:
            self.assertEqual(spsa.perturbed([theta], [p], [c], [d], +1), [plus], (theta, c, d))
            self.assertEqual(spsa.perturbed([theta], [p], [c], [d], -1), [minus], (theta, c, d))

    def test_step_follows_the_gradient_of_a_linear_score(self):
        # For a score linear in theta, f(theta+) - f(theta-) = 2 c g.delta, and the
        # steps average to 2 a g: the gradient estimate is unbiased.
        g = [0.3, -0.1, 0.05]
        rng = random.Random(9)
        theta = [50.0, 300.0, 5.0]
        total = [0.0, 0.0, 0.0]
        n, c, a = 20000, 2.0, 0.5
        for _ in range(n):
            delta = spsa.direction(rng, 3)
            score = 2 * c * sum(gi * d for gi, d in zip(g, delta))
            moved = spsa.updated(theta, PARAMS, [a] * 3, [c] * 3, delta, score)
            total = [t + (m - x) for t, m, x in zip(total, moved, theta)]
        for t, gi in zip(total, g):
            self.assertAlmostEqual(t / n / (2 * a), gi, delta=0.02)
        # Clamped at the bounds.
        self.assertEqual(spsa.updated([99.0, 101.0, 9.5], PARAMS, [1] * 3, [1] * 3, [1, -1, 1], 10), [100, 100, 10])

    def test_converges_near_the_optimum(self):
        for seed in (1, 2, 3):
            run = play_out(spsa.Run(PARAMS, 2000, 4, 0.1, seed), matches.FakeMatch(MODEL, [p.name for p in PARAMS], seed))
            for p, theta in zip(PARAMS, run.theta):
                optimum = MODEL["optimum"][p.name]
                self.assertLess(abs(theta - optimum), 0.1 * (p.max - p.min), (seed, p.name, theta))
                self.assertLess(abs(theta - optimum), abs(p.start - optimum) / 2, (seed, p.name, theta))
            self.assertEqual(sum(run.wdl), 2000 * 4 * 2)
            self.assertEqual(sum(run.pentanomial), 2000 * 4)
            self.assertEqual(len(run.history), 2001)

    def test_fake_match_scores_the_stronger_side(self):
        match = matches.FakeMatch(MODEL, [p.name for p in PARAMS], 1)
        strong, weak = [70, 200, 7], [20, 300, 5]
        r = match.play(strong, weak, 500, None, 0)
        self.assertGreater(r.wdl[0], r.wdl[2])
        self.assertEqual(sum(r.wdl), 1000)
        self.assertEqual(sum(r.pairs), 500)
        self.assertEqual(sum(i * n for i, n in enumerate(r.pairs)), 2 * r.wdl[0] + r.wdl[1])
        even = match.play(strong, strong, 500, None, 0)
        self.assertLess(abs(even.wdl[0] - even.wdl[2]), 80)

    def test_openings_are_all_used_before_any_repeats(self):
        openings = ["o%d" % i for i in range(10)]
        taken = [o for k in range(5) for o in matches.iteration_openings(openings, 3, 2 * k, 2)]
        self.assertEqual(sorted(taken), sorted(openings))
        self.assertEqual(matches.iteration_openings(openings, 3, 9, 2)[1], matches.iteration_openings(
            openings, 3, 0, 1)[0])
        self.assertNotEqual(matches.iteration_openings(openings, 3, 0, 10), matches.iteration_openings(
            openings, 4, 0, 10))


class Resume(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.tune = self.path("tune.csv")
        with open(self.tune, "w") as f:
            f.write(params.write_tune_file(PARAMS))

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def model(self, seconds):
        path = self.path("model-%g.json" % seconds)
        with open(path, "w") as f:
            json.dump(dict(MODEL, seconds=seconds), f)
        return path

    def command(self, state, model, *more):
        return [sys.executable, "-B", TUNER, "run", "--params", self.tune, "--state", state, "--fake-match", model,
                "--iterations", "150", "--pairs", "4", "--seed", "7", "--svg", state + ".svg", *more]

    @staticmethod
    def stored(state):
        with open(state) as f:
            data = json.load(f)
        del data["elapsed"]
        return data

    def test_killed_run_goes_on_to_the_same_end(self):
        whole = self.path("whole.json")
        subprocess.run(self.command(whole, self.model(0)), check=True, stdout=subprocess.DEVNULL)

        cut = self.path("cut.json")
        child = subprocess.Popen(self.command(cut, self.model(0.01)), stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                if self.stored(cut)["iteration"] >= 30:
                    break
            except (OSError, ValueError):  # not written yet: a whole file or none
                pass
            time.sleep(0.005)
        child.send_signal(signal.SIGKILL)
        child.wait()
        at_kill = self.stored(cut)
        self.assertGreaterEqual(at_kill["iteration"], 30)
        self.assertLess(at_kill["iteration"], 150)
        self.assertEqual(len(at_kill["history"]), at_kill["iteration"] + 1)

        header = self.path("parameters.h")
        with open(header, "w") as f:
            f.write("".join("MARVOLT_TUNABLE(int, %s, %d, %d, %d, %d);\n" % (p.name, p.start, p.min, p.max, p.c_end)
                            for p in PARAMS))
        out = subprocess.run(self.command(cut, self.model(0), "--patch", self.path("cut.patch"), "--header", header),
                             check=True, capture_output=True, text=True).stdout
        lines = out.splitlines()
        self.assertIn("going on after iteration %d of 150" % at_kill["iteration"], lines[0])
        self.assertTrue(lines[1].startswith("iteration %d/150:" % (at_kill["iteration"] + 1)), lines[1])
        end, reference = self.stored(cut), self.stored(whole)
        self.assertEqual(end["history"][:at_kill["iteration"] + 1], at_kill["history"])
        self.assertEqual(end, reference)
        with open(self.path("cut.patch")) as f:
            added = [line for line in f.read().splitlines() if line.startswith("+M")]
        self.assertEqual(added, ["+MARVOLT_TUNABLE(int, %s, %d, %d, %d, %d);" % (
            p.name, spsa.engine_value(t), p.min, p.max, p.c_end) for p, t in zip(PARAMS, end["theta"])
            if spsa.engine_value(t) != p.start])
        self.assertTrue(added)

    def test_state_of_other_parameters_or_settings_is_refused(self):
        state = self.path("state.json")
        model = self.model(0)
        subprocess.run(self.command(state, model), check=True, stdout=subprocess.DEVNULL)
        before = self.stored(state)
        with open(self.tune, "w") as f:
            f.write(params.write_tune_file(PARAMS[:2]))
        refused = subprocess.run(self.command(state, model), capture_output=True, text=True)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("not those of the tune file", refused.stderr)
        with open(self.tune, "w") as f:
            f.write(params.write_tune_file(PARAMS))
        other = self.command(state, model)
        other[other.index("--pairs") + 1] = "5"
        refused = subprocess.run(other, capture_output=True, text=True)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("--pairs 4, not 5", refused.stderr)
        self.assertEqual(self.stored(state), before)

    def test_chart_has_a_path_per_parameter(self):
        state = self.path("chart.json")
        subprocess.run(self.command(state, self.model(0)), check=True, stdout=subprocess.DEVNULL)
        svg = ET.parse(state + ".svg").getroot()
        ns = svg.tag[:-len("svg")]  # "{namespace}" of the root element
        self.assertEqual(len(svg.findall(ns + "polyline")), len(PARAMS))
        self.assertEqual(len(svg.findall(ns + "polyline")[0].get("points").split()), 151)
        names = [t.text for t in svg.findall(ns + "text")]
        for p in PARAMS:
            self.assertIn(p.name, names)


# A referee that plays no game: the side nearer the optimum of MODEL wins
# every game, and each call's arguments and openings go to a log.
FAKE_REFEREE = """import json, os, sys
args = sys.argv[1:]
model = json.loads(os.environ["TUNER_TEST_MODEL"])
values = {"first": {}, "second": {}}
for flag, value in zip(args, args[1:]):
    for side in values:
        if flag == "--%s-option" % side:
            name, v = value.split("=")
            values[side][name] = int(v)
def distance(side):
    return sum(((values[side][n] - o) / model["width"][n]) ** 2 for n, o in model["optimum"].items())
games = int(args[args.index("--games") + 1])
d = distance("first") - distance("second")
wdl = [games, 0, 0] if d < 0 else [0, 0, games] if d > 0 else [0, games, 0]
pairs = [0] * 5
pairs[4 * wdl[0] // games + 2 * (wdl[1] > 0)] = games // 2
with open(args[args.index("--openings") + 1]) as f:
    openings = f.read().splitlines()
with open(os.environ["TUNER_TEST_LOG"], "a") as f:
    f.write(json.dumps({"args": args, "values": values, "openings": openings}) + "\\n")
with open(args[args.index("--summary-json") + 1], "w") as f:
    json.dump({"games": games, "wdl": wdl, "pairs": pairs,
               "faults": json.loads(os.environ.get("TUNER_TEST_FAULTS", '{"first": {}, "second": {}}'))}, f)
"""
# An engine that only lists the options.
FAKE_ENGINE = """import sys
for line in sys.stdin:
    if line.strip() == "uci":
        print("id name fake")
        for name in sys.argv[1:]:
            print("option name %s type spin default 0 min -1000 max 1000" % name)
        print("uciok", flush=True)
    elif line.strip() == "quit":
        break
"""


class RefereeBackend(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        d = self.dir.name
        self.files = {}
        for name, text in (("referee.py", FAKE_REFEREE), ("engine.py", FAKE_ENGINE),
                           ("tune.csv", params.write_tune_file(PARAMS))):
            self.files[name] = os.path.join(d, name)
            with open(self.files[name], "w") as f:
                f.write(text)
        self.referee = os.path.join(d, "referee")
        with open(self.referee, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (sys.executable, self.files["referee.py"]))
        os.chmod(self.referee, 0o755)
        self.log = os.path.join(d, "calls.log")
        self.env = dict(os.environ, TUNER_TEST_MODEL=json.dumps(MODEL), TUNER_TEST_LOG=self.log)
        self.engine = "%s %s %s" % (sys.executable, self.files["engine.py"], " ".join(p.name for p in PARAMS))

    def tune(self, state, iterations, *more, env=None):
        return subprocess.run([sys.executable, "-B", TUNER, "run", "--params", self.files["tune.csv"], "--state",
                               os.path.join(self.dir.name, state), "--iterations", str(iterations), "--engine",
                               self.engine, "--referee", self.referee, *more], env=env or self.env,
                              capture_output=True, text=True)

    def test_referee_gets_each_side_and_openings_and_theta_follows_the_winner(self):
        done = self.tune("state.json", 60, "--pairs", "4", "--tc", "1+0.01", "--concurrency", "3")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.log) as f:
            calls = [json.loads(line) for line in f]
        run = spsa.load(os.path.join(self.dir.name, "state.json"), PARAMS)
        # Values beyond the engine's own bounds would be ignored.
        wide = params.Param("Divisor", 300, 100, 2000, 20)
        with open(self.files["tune.csv"], "w") as f:
            f.write(params.write_tune_file([PARAMS[0], wide, PARAMS[2]]))
        refused = self.tune("wide.json", 2)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("bounds of Divisor are wider than the engine's", refused.stderr)
        self.assertEqual(len(calls), 60)
        for call, before in zip(calls, run.history):
            args = call["args"]
            self.assertEqual(args[args.index("--games") + 1], "8")
            self.assertEqual(args[args.index("--tc") + 1], "1+0.01")
            self.assertEqual(args[args.index("--concurrency") + 1], "3")
            self.assertEqual(len(call["openings"]), 4)
            # theta+ first, theta- second, on either side of theta.
            for p, theta in zip(PARAMS, before):
                plus, minus = call["values"]["first"][p.name], call["values"]["second"][p.name]
                self.assertNotEqual(plus, minus)
                self.assertLessEqual(abs(plus + minus - 2 * theta), 1.0, p.name)
        # 240 pairs, no opening twice among the file's 323.
        openings = [o for call in calls for o in call["openings"]]
        self.assertEqual(len(set(openings)), 240)
        for p, theta in zip(PARAMS, run.theta):
            optimum = MODEL["optimum"][p.name]
            self.assertLess(abs(theta - optimum), abs(p.start - optimum), p.name)
        self.assertEqual(sum(run.wdl), 480)
        # Iterations without a fault leave no summary behind.
        self.assertEqual([f for f in os.listdir(self.dir.name) if ".faults-" in f or f.startswith("state.")],
                         ["state.json"])

    def test_faults_are_counted_by_side_and_kind_and_their_summaries_kept(self):
        faults = {"first": {"crashes": 0, "hangs": 0}, "second": {"crashes": 1, "hangs": 0}}
        done = self.tune("state.json", 3, env=dict(self.env, TUNER_TEST_FAULTS=json.dumps(faults)))
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = [line for line in done.stdout.splitlines() + done.stderr.splitlines() if line.startswith("iteration")]
        self.assertIn("| faults 3 (theta- crashes 3) |", lines[-1])
        run = spsa.load(os.path.join(self.dir.name, "state.json"), PARAMS)
        self.assertEqual(run.faults, {"theta- crashes": 3})
        for n in (1, 2, 3):
            with open(os.path.join(self.dir.name, "state.faults-%d.json" % n)) as f:
                self.assertEqual(json.load(f)["faults"], faults)
        # A state of a run that counted faults as a number reads as faults
        # of no known kind.
        path = os.path.join(self.dir.name, "state.json")
        with open(path) as f:
            data = json.load(f)
        data["faults"] = 2
        self.assertEqual(spsa.Run.from_json(data, PARAMS).faults, {"of unknown kind": 2})


class Header(unittest.TestCase):
    def test_tunable_lines_are_read(self):
        found = params.parse_header(HEADER)
        self.assertEqual([(p.name, p.start, p.min, p.max, p.c_end, p.r_end) for p in found], [
            ("FirstMargin", 120, 60, 250, 10, 0.002), ("Offset", -106, -300, 0, 15, 0.002),
            ("MinDepth", 7, 4, 10, 1, 0.002)])

    def test_tune_file_round_trips_and_bad_ones_are_refused(self):
        found = params.parse_header(HEADER)
        text = params.write_tune_file(found)
        self.assertEqual(text.splitlines()[:2], ["name,start,min,max,c_end,r_end", "FirstMargin,120,60,250,10,0.002"])
        self.assertEqual([p.row() for p in params.read_tune_file(text)], [p.row() for p in found])
        bad = [
            "name,start,min,max,c_end\nA,1,0,2,1\n",  # columns
            "name,start,min,max,c_end,r_end\nA,3,0,2,1,0.002\n",  # start outside the bounds
            "name,start,min,max,c_end,r_end\nA,1,0,2,0,0.002\n",  # no perturbation
            "name,start,min,max,c_end,r_end\nA,1,0,2,1,0.002\nA,1,0,2,1,0.002\n",  # twice
            "name,start,min,max,c_end,r_end\nA,x,0,2,1,0.002\n",  # not a number
            "name,start,min,max,c_end,r_end\n",  # empty
        ]
        for text in bad:
            with self.assertRaises(ValueError, msg=text):
                params.read_tune_file(text)

    def test_patch_changes_only_the_tuned_values(self):
        values = {"FirstMargin": 131, "Offset": -90}
        new = params.rewrite_header(HEADER, values)
        self.assertEqual([(p.name, p.start) for p in params.parse_header(new)],
                         [("FirstMargin", 131), ("Offset", -90), ("MinDepth", 7)])
        old_lines, new_lines = HEADER.splitlines(), new.splitlines()
        self.assertEqual([i for i, (a, b) in enumerate(zip(old_lines, new_lines)) if a != b], [3, 4])
        self.assertEqual(new_lines[3], "MARVOLT_TUNABLE(int, FirstMargin, 131, 60, 250, 10);  // a margin")
        with self.assertRaises(ValueError):
            params.rewrite_header(HEADER, {"PlainNumber": 4})
        # The patch applies with git.
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "src"))
            with open(os.path.join(d, "src", "p.h"), "w") as f:
                f.write(HEADER)
            with open(os.path.join(d, "t.patch"), "w") as f:
                f.write(params.header_patch(HEADER, values, "src/p.h"))
            subprocess.run(["git", "apply", "t.patch"], cwd=d, check=True)
            with open(os.path.join(d, "src", "p.h")) as f:
                self.assertEqual(f.read(), new)

    def test_engine_header_marks_numbers_within_their_bounds(self):
        with open(os.path.join(ROOT, "src", "search", "parameters.h")) as f:
            found = params.parse_header(f.read())
        self.assertGreaterEqual(len(found), 20)
        for p in found:
            self.assertGreaterEqual(p.c_end, 1, p.name)
            self.assertLessEqual(p.c_end, (p.max - p.min) / 4, p.name)


class ReleaseListing(unittest.TestCase):
    def test_release_engine_lists_no_tunable_number(self):
        engine = os.environ.get("MARVOLT_BINARY")
        if not engine:
            self.skipTest("MARVOLT_BINARY names no engine")
        with open(os.path.join(ROOT, "src", "search", "parameters.h")) as f:
            names = {p.name for p in params.parse_header(f.read())}
        out = subprocess.run([engine], input="uci\nquit\n", capture_output=True, text=True, check=True).stdout
        listed = [line.split(" type ")[0][len("option name "):] for line in out.splitlines()
                  if line.startswith("option name ")]
        self.assertGreater(len(listed), 10)
        self.assertEqual(set(listed) & names, set())


class Chart(unittest.TestCase):
    def test_long_paths_are_sampled_with_both_ends(self):
        self.assertEqual(chart.sampled(list(range(5))), [0, 1, 2, 3, 4])
        points = chart.sampled(list(range(10001)))
        self.assertLessEqual(len(points), chart.MAX_POINTS)
        self.assertEqual((points[0], points[-1]), (0, 10000))


if __name__ == "__main__":
    unittest.main()
