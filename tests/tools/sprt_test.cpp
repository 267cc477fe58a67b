// The referee's sequential test: log-likelihood ratios against the table of
// independently computed standard values (tests/tools/sprt_cases.txt, which
// the cluster driver's test checks too), agreement with the normal
// approximation on many pairs, and the error rates of whole simulated tests.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "referee/sprt.h"
#include "referee/sprt_simulation.h"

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

// Among them counts with empty cells, such as 1, 0, 30, 2, 0 under 20 40:
// -1.83, where leaving the empty cells out gave -3.11.
TEST(RefereeSprt, RatiosOfTheTableOfStandardValues) {
  std::ifstream in(MARVOLT_SPRT_CASES);
  ASSERT_TRUE(in) << MARVOLT_SPRT_CASES;
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::array<int, 5> pairs{};
    double elo0 = 0, elo1 = 0, llr = 0;
    for (int& n : pairs) words >> n;
    ASSERT_TRUE(words >> elo0 >> elo1 >> llr) << line;
    EXPECT_NEAR(sprt_llr(pairs, elo0, elo1), llr, 1e-6) << line;
    ++cases;
  }
  EXPECT_GE(cases, 10);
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

// Share of whole tests, at a true difference of `elo`, that accept H0.
double share_accepting_h0(const Sprt& t, double elo, int runs, std::uint64_t seed,
                          const std::array<double, 5>& shape = BalancedPairShape) {
  const SimulatedTests r = simulate_tests(t, pair_probabilities(elo, shape), runs, seed);
  return double(r.accepted_h0) / r.runs;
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

TEST(RefereeSprt, SimulatedTestsAwayFromAnEvenScore) {
  // SPRT(20, 40), where a few empty cells early in a test decide most: 2000
  // runs at each hypothesis and shape, standard error about 0.005 at 0.05.
  // Leaving empty cells out erred 0.08 to 0.09 of the time at ELO0.
  const Sprt t{20, 40, 0.05, 0.05};
  for (const std::array<double, 5>& shape : {BalancedPairShape, DrawishPairShape}) {
    const double wrong_h1 = 1 - share_accepting_h0(t, 20, 2000, 31, shape);
    const double wrong_h0 = share_accepting_h0(t, 40, 2000, 32, shape);
    EXPECT_LE(wrong_h1, 0.065) << shape[2];
    EXPECT_LE(wrong_h0, 0.065) << shape[2];
    EXPECT_GE(wrong_h1, 0.02) << shape[2];
    EXPECT_GE(wrong_h0, 0.02) << shape[2];
  }
}

TEST(RefereeSprt, DrawHeavyTestsAwayFromAnEvenScoreKeepBothErrorRates) {
  // SPRT(20, 40) on drawish pairs, where empty cells that weighed too
  // little accepted H0 at ELO1 in 5.25% of a million tests (4.93% now):
  // 100000 runs at each hypothesis, within a standard error (0.0007) of
  // the rates asked.
  const Sprt t{20, 40, 0.05, 0.05};
  EXPECT_LE(1 - share_accepting_h0(t, 20, 100000, 33, DrawishPairShape), 0.0507);
  EXPECT_LE(share_accepting_h0(t, 40, 100000, 34, DrawishPairShape), 0.0507);
}

}  // namespace
}  // namespace marvolt::referee
