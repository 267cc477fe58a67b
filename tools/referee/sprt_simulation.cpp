/*
 * Tilts a pair-score shape until its mean fits an Elo difference, then runs whole tests on pairs
 * drawn from it, recomputing the ratio from the running counts after every pair.
 */
#include "referee/sprt_simulation.h"

#include <cmath>
#include <random>

namespace marvolt::referee {

std::array<double, 5> pair_probabilities(double elo, const std::array<double, 5>& shape) {
  const double mean = score_from_elo(elo);
  double lo = -50, hi = 50;
  std::array<double, 5> p{};
  // The mean m rises with the tilt t, so bisection closes in on it, and p keeps the last step's
  // normalised values. At Elo 0 a symmetric shape already fits at the first t, 0.
  for (int step = 0; step < 100; ++step) {
    double t = (lo + hi) / 2, sum = 0, m = 0;
    for (int i = 0; i < 5; ++i) sum += p[i] = shape[i] * std::exp(t * i / 4.0);
    for (int i = 0; i < 5; ++i) m += (p[i] /= sum) * i / 4.0;
    (m < mean ? lo : hi) = t;
  }
  return p;
}

SimulatedTests simulate_tests(const Sprt& test, const std::array<double, 5>& probabilities, int runs,
                              std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::discrete_distribution<int> pair_result(probabilities.begin(), probabilities.end());
  SimulatedTests r;
  r.runs = runs;
  long long pairs_played = 0;
  for (int run = 0; run < runs; ++run) {
    std::array<int, 5> pairs{};
    SprtResult verdict = SprtResult::Continue;
    // The increment runs before the condition is tested again, so the deciding pair is counted
    // too.
    for (; verdict == SprtResult::Continue; ++pairs_played) {
      pairs[pair_result(rng)]++;
      verdict = test.decide(sprt_llr(pairs, test.elo0, test.elo1));
    }
    r.accepted_h0 += verdict == SprtResult::AcceptH0;
    r.accepted_h1 += verdict == SprtResult::AcceptH1;
  }
  r.mean_pairs = runs ? double(pairs_played) / runs : 0;
  return r;
}

}  // namespace marvolt::referee
