// The referee's sequential test: log-likelihood ratios worked out by hand
// where the most likely distributions have a closed form, agreement with the
// normal approximation on many pairs, and the error rates of whole simulated
// tests.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "referee/sprt.h"

namespace marvolt::referee {
namespace {

TEST(RefereeSprt, Bounds) {
  Sprt t;
  EXPECT_NEAR(t.lower(), std::log(0.05 / 0.95), 1e-12);
  EXPECT_NEAR(t.upper(), 2.944439, 1e-6);
  t.alpha = 0.05;
  t.beta = 0.1;
  EXPECT_NEAR(t.lower(), -2.251292, 1e-6);
  EXPECT_NEAR(t.upper(), 2.890372, 1e-6);
  EXPECT_EQ(t.decide(-2.26), SprtResult::AcceptH0);
  EXPECT_EQ(t.decide(0), SprtResult::Continue);
  EXPECT_EQ(t.decide(2.9), SprtResult::AcceptH1);
  EXPECT_NEAR(score_from_elo(10), 0.5143872, 1e-7);
}

// With results in only two pair scores a < b around the hypothesis's score s,
// the only distribution on them with mean s puts (s - a) / (b - a) on b.
TEST(RefereeSprt, TwoPointResultsByHand) {
  struct Case {
    std::array<int, 5> pairs;
    double elo0, elo1, llr;
  } cases[] = {
      // 20 ln((2 s1 - 0.5) / 0.5) + 10 ln((1.5 - 2 s1) / 0.5), s1 = 0.514387
      {{0, 10, 0, 20, 0}, 0, 10, 0.526364},
      // 18 ln(s1 / 0.5) + 12 ln((1 - s1) / 0.5), s1 = 0.528751
      {{12, 0, 0, 0, 18}, 0, 20, 0.295710},
      // both hypotheses away from an even score: s0 = 0.485613, s1 = 0.514387
      {{0, 15, 0, 5, 0}, -10, 10, -1.152248},
      // swapping the hypotheses negates the ratio
      {{0, 10, 0, 20, 0}, 10, 0, -0.526364},
  };
  for (const Case& c : cases) EXPECT_NEAR(sprt_llr(c.pairs, c.elo0, c.elo1), c.llr, 1e-5);
}

TEST(RefereeSprt, ManyPairsAgreeWithTheNormalApproximation) {
  // N (s1 - s0) (2 mean - s0 - s1) / (2 variance) with N 2150, mean 0.523256,
  // variance of pair scores 0.054692: 9.0844.
  EXPECT_NEAR(sprt_llr({100, 400, 1000, 500, 150}, 0, 10), 9.0844, 0.1);
}

TEST(RefereeSprt, ResultsThatDoNotBracketTheHypotheses) {
  EXPECT_EQ(sprt_llr({0, 0, 0, 0, 0}, 0, 5), 0);
  // Every pair even: a score of exactly 0.5 with no spread leans to H0.
  double llr = sprt_llr({0, 0, 100, 0, 0}, 0, 5);
  EXPECT_TRUE(std::isfinite(llr));
  EXPECT_LT(llr, 0);
  // A run of won pairs points to H1, finitely.
  llr = sprt_llr({0, 0, 0, 0, 12}, 0, 5);
  EXPECT_TRUE(std::isfinite(llr));
  EXPECT_GT(llr, 0);
}

// Pair-score probabilities with the given mean, tilted from a draw-heavy shape.
std::array<double, 5> pair_probabilities(double mean) {
  const double base[5] = {0.05, 0.2, 0.5, 0.2, 0.05};
  double lo = -50, hi = 50;
  std::array<double, 5> p{};
  for (int step = 0; step < 100; ++step) {
    double t = (lo + hi) / 2, sum = 0, m = 0;
    for (int i = 0; i < 5; ++i) sum += p[i] = base[i] * std::exp(t * i / 4.0);
    for (int i = 0; i < 5; ++i) m += (p[i] /= sum) * i / 4.0;
    (m < mean ? lo : hi) = t;
  }
  return p;
}

// Share of whole tests, at a true difference of `elo`, that accept H0.
double share_accepting_h0(const Sprt& t, double elo, int runs, std::uint64_t seed) {
  std::array<double, 5> p = pair_probabilities(score_from_elo(elo));
  std::mt19937_64 rng(seed);
  std::discrete_distribution<int> pair_result(p.begin(), p.end());
  int h0 = 0;
  for (int run = 0; run < runs; ++run) {
    std::array<int, 5> pairs{};
    SprtResult r = SprtResult::Continue;
    while (r == SprtResult::Continue) {
      pairs[pair_result(rng)]++;
      r = t.decide(sprt_llr(pairs, t.elo0, t.elo1));
    }
    h0 += r == SprtResult::AcceptH0;
  }
  return double(h0) / runs;
}

TEST(RefereeSprt, SimulatedTestsKeepTheirErrorRates) {
  // 400 runs: a share's standard error is about 0.011 at 0.95. The
  // test stops on the first pair past a bound, so it errs a little less
  // often than ALPHA and BETA, never clearly more.
  Sprt t{0, 20, 0.05, 0.05};
  double at_elo0 = share_accepting_h0(t, 0, 400, 27);
  EXPECT_GE(at_elo0, 0.92);
  EXPECT_LE(at_elo0, 0.995);
  double at_elo1 = share_accepting_h0(t, 20, 400, 28);
  EXPECT_LE(at_elo1, 0.08);
  EXPECT_GE(at_elo1, 0.005);
  // A stricter ALPHA with a looser BETA shifts the errors accordingly.
  Sprt strict{0, 20, 0.01, 0.2};
  EXPECT_GE(share_accepting_h0(strict, 0, 400, 29), 0.96);
  EXPECT_GE(share_accepting_h0(strict, 20, 400, 30), 0.1);
}

}  // namespace
}  // namespace marvolt::referee
