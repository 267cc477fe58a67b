"""The cluster driver's match arithmetic (tools/cluster/stats.py): its
log-likelihood ratios against an independent computation of the standard
ones (also the table tests/tools/sprt_cases.txt that the referee's own test
reads), its intervals and their text against the table
tests/data/match_stats_cases.txt (read by the referee's test too), and the
error rates of simulated tests."""
import math
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "cluster"))
import stats  # noqa: E402


CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sprt_cases.txt")
MATCH_STATS_CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                                 "match_stats_cases.txt")
PAIR_SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)
# The directions that keep a distribution's sum and mean: second differences
# (the pair scores are evenly spaced).
KEEP_SUM_AND_MEAN = ((1, -2, 1, 0, 0), (0, 1, -2, 1, 0), (0, 0, 1, -2, 1))


def solve3(a, b):
    rows = [list(row) + [v] for row, v in zip(a, b)]
    for c in range(3):
        pivot = max(range(c, 3), key=lambda r: abs(rows[r][c]))
        rows[c], rows[pivot] = rows[pivot], rows[c]
        for r in range(3):
            if r != c:
                f = rows[r][c] / rows[c][c]
                rows[r] = [x - f * y for x, y in zip(rows[r], rows[c])]
    return [rows[i][3] / rows[i][i] for i in range(3)]


def most_likely_log_likelihood(counts, mean):
    """max of sum c_i log q_i over distributions q on the pair scores with
    the given mean, by Newton steps within that plane (no multiplier), from
    the exponential tilt of the even distribution that has the mean."""
    lo, hi = -100.0, 100.0
    for _ in range(200):
        t = (lo + hi) / 2
        w = [math.exp(t * x) for x in PAIR_SCORES]
        if sum(wi * x for wi, x in zip(w, PAIR_SCORES)) / sum(w) < mean:
            lo = t
        else:
            hi = t
    q = [wi / sum(w) for wi in w]

    def value(q):
        return sum(c * math.log(qi) for c, qi in zip(counts, q))

    for _ in range(100):
        gradient = [sum(c * b[i] / q[i] for i, c in enumerate(counts)) for b in KEEP_SUM_AND_MEAN]
        if max(abs(g) for g in gradient) < 1e-11:
            break
        hessian = [[-sum(c * b1[i] * b2[i] / q[i] ** 2 for i, c in enumerate(counts)) for b2 in KEEP_SUM_AND_MEAN]
                   for b1 in KEEP_SUM_AND_MEAN]
        step = solve3(hessian, [-g for g in gradient])
        move = [sum(step[j] * KEEP_SUM_AND_MEAN[j][i] for j in range(3)) for i in range(5)]
        a = 1.0
        while (any(qi + a * mi <= 0 for qi, mi in zip(q, move)) or
               value([qi + a * mi for qi, mi in zip(q, move)]) < value(q) - 1e-12) and a > 1e-20:
            a /= 2
        q = [qi + a * mi for qi, mi in zip(q, move)]
    return value(q)


def reference_llr(pairs, elo0, elo1):
    if not any(pairs):
        return 0.0
    counts = [n if n else 0.2 for n in pairs]
    return (most_likely_log_likelihood(counts, stats.score_from_elo(elo1)) -
            most_likely_log_likelihood(counts, stats.score_from_elo(elo0)))


def table():
    with open(CASES) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                words = line.split()
                yield [int(w) for w in words[:5]], float(words[5]), float(words[6]), float(words[7])


def match_stats_table():
    """(kind, counts or [value], (score, elo, low, high) or None, text)."""
    with open(MATCH_STATS_CASES) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            kind = words[0]
            if kind == "elo":
                yield kind, [float(words[1])], None, " ".join(words[2:])
                continue
            n = {"trinomial": 3, "pentanomial": 5}[kind]
            counts = [int(w) for w in words[1:1 + n]]
            yield kind, counts, tuple(float(w) for w in words[1 + n:5 + n]), " ".join(words[5 + n:])


def assert_close(test, actual, expected):
    if math.isinf(expected):
        test.assertEqual(actual, expected)
    else:
        test.assertAlmostEqual(actual, expected, delta=1e-6)


class SprtArithmetic(unittest.TestCase):
    def test_the_table_holds_the_standard_ratios(self):
        for pairs, elo0, elo1, llr in table():
            with self.subTest(pairs=pairs, elo0=elo0, elo1=elo1):
                self.assertAlmostEqual(reference_llr(pairs, elo0, elo1), llr, delta=1e-7)

    def test_ratios_of_the_table(self):
        # Among them 1, 0, 30, 2, 0 under 20 40: -1.83, where dropping the
        # empty cells gave -3.11.
        for pairs, elo0, elo1, llr in table():
            with self.subTest(pairs=pairs, elo0=elo0, elo1=elo1):
                self.assertAlmostEqual(stats.sprt_llr(pairs, elo0, elo1), llr, delta=1e-6)

    def test_ratios_of_random_counts(self):
        # Few pairs with empty cells, as in a test's first hundred pairs.
        rng = random.Random(38)
        for _ in range(300):
            pairs = [rng.choice((0, 0, rng.randint(1, 5), rng.randint(1, 60))) for _ in range(5)]
            elo0 = rng.uniform(-30, 30)
            elo1 = elo0 + rng.uniform(1, 30)
            with self.subTest(pairs=pairs, elo0=elo0, elo1=elo1):
                self.assertAlmostEqual(stats.sprt_llr(pairs, elo0, elo1), reference_llr(pairs, elo0, elo1), delta=1e-6)

    def test_ratios_by_their_properties(self):
        self.assertEqual(stats.sprt_llr([0] * 5, 0, 5), 0)
        # Many pairs: the normal approximation N (s1 - s0) (2 mean - s0 - s1)
        # / (2 variance) gives 9.0844.
        self.assertAlmostEqual(stats.sprt_llr([100, 400, 1000, 500, 150], 0, 10), 9.0844, delta=0.1)
        # Swapping the hypotheses negates the ratio.
        self.assertAlmostEqual(stats.sprt_llr([1, 0, 30, 2, 0], 40, 20), -stats.sprt_llr([1, 0, 30, 2, 0], 20, 40))

    def test_bounds_and_decisions(self):
        t = stats.Sprt(0, 10, 0.05, 0.1)
        self.assertAlmostEqual(t.lower, -2.251292, places=6)
        self.assertAlmostEqual(t.upper, 2.890372, places=6)
        self.assertEqual([t.decide(x) for x in (-2.3, 0, 2.9)], ["H0", None, "H1"])
        for bad in ((10, 0), (0, 10, 0.6, 0.05), (0, 10, 0.05, 0)):
            with self.assertRaises(ValueError):
                stats.Sprt(*bad)

    def test_intervals_and_texts_of_the_table(self):
        rows = list(match_stats_table())
        self.assertTrue(any(kind == "pentanomial" for kind, *_ in rows))
        for kind, numbers, expected, text in rows:
            with self.subTest(kind=kind, numbers=numbers):
                if kind == "elo":
                    self.assertEqual(stats.elo_text(numbers[0]), text)
                    continue
                score, elo, low, high = expected
                assert_close(self, stats.elo_from_score(score), elo)
                if kind != "pentanomial":
                    continue
                got = stats.pentanomial_elo(numbers)
                for a, b in zip(got, (elo, low, high)):
                    assert_close(self, a, b)
                self.assertEqual(stats.estimate_text(*got), text)
        self.assertIsNone(stats.pentanomial_elo([0, 0, 1, 0, 0]))

    def test_simulated_error_rate(self):
        # At a true difference of ELO0 the test accepts H0 in about 1 - ALPHA
        # of 300 runs (standard error about 0.013), a little more for the
        # overshoot past the bound.
        base = [0.05, 0.2, 0.5, 0.2, 0.05]
        rng = random.Random(27)
        t = stats.Sprt(0, 20)
        h0 = 0
        for _ in range(300):
            pairs = [0] * 5
            verdict = None
            while verdict is None:
                pairs[rng.choices(range(5), base)[0]] += 1
                verdict = t.decide(t.llr(pairs))
            h0 += verdict == "H0"
        self.assertGreaterEqual(h0 / 300, 0.92)
        self.assertLessEqual(h0 / 300, 0.995)


if __name__ == "__main__":
    unittest.main()
