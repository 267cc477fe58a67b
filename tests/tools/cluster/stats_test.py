"""The cluster driver's match arithmetic (tools/cluster/stats.py): the same
hand-worked log-likelihood ratios as the referee's own test, its intervals,
and the error rates of simulated tests."""
import math
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "cluster"))
import stats  # noqa: E402


class SprtArithmetic(unittest.TestCase):
    def test_ratios_by_hand(self):
        # Two pair scores a < b around s: the only distribution on them with
        # mean s puts (s - a) / (b - a) on b (see tests/tools/sprt_test.cpp).
        cases = [
            ([0, 10, 0, 20, 0], 0, 10, 0.526364),
            ([12, 0, 0, 0, 18], 0, 20, 0.295710),
            ([0, 15, 0, 5, 0], -10, 10, -1.152248),
            ([0, 10, 0, 20, 0], 10, 0, -0.526364),
            # many pairs: the normal approximation's 9.0844
            ([100, 400, 1000, 500, 150], 0, 10, 9.0844),
        ]
        for pairs, elo0, elo1, llr in cases:
            with self.subTest(pairs=pairs, elo0=elo0, elo1=elo1):
                self.assertAlmostEqual(stats.sprt_llr(pairs, elo0, elo1), llr, delta=1e-5 if abs(llr) < 2 else 0.1)
        self.assertEqual(stats.sprt_llr([0] * 5, 0, 5), 0)
        self.assertTrue(math.isfinite(stats.sprt_llr([0, 0, 0, 0, 12], 0, 5)))

    def test_bounds_and_decisions(self):
        t = stats.Sprt(0, 10, 0.05, 0.1)
        self.assertAlmostEqual(t.lower, -2.251292, places=6)
        self.assertAlmostEqual(t.upper, 2.890372, places=6)
        self.assertEqual([t.decide(x) for x in (-2.3, 0, 2.9)], ["H0", None, "H1"])
        for bad in ((10, 0), (0, 10, 0.6, 0.05), (0, 10, 0.05, 0)):
            with self.assertRaises(ValueError):
                stats.Sprt(*bad)

    def test_interval(self):
        # The referee's pentanomial interval for the same counts.
        elo, low, high = stats.pentanomial_elo([2, 8, 20, 14, 6])
        self.assertAlmostEqual(elo, 48.9626, places=3)
        self.assertAlmostEqual(low, 0.4512, places=3)
        self.assertAlmostEqual(high, 99.4615, places=3)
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
