// Whole sequential tests on simulated matches, for the error rates of the
// referee's SPRT: pair results drawn at random from a pentanomial
// distribution with a known true Elo difference, pair after pair, until the
// test accepts a hypothesis; how often it accepted each.
#pragma once

#include <array>
#include <cstdint>

#include "referee/sprt.h"

namespace marvolt::referee {

// Pair-score shapes before the tilt to a true difference: a draw-heavy
// match, and a drawish one such as long time controls give.
constexpr std::array<double, 5> BalancedPairShape = {0.05, 0.2, 0.5, 0.2, 0.05};
constexpr std::array<double, 5> DrawishPairShape = {0.01, 0.1, 0.78, 0.1, 0.01};

// Probabilities of the pair scores 0, 1/4, ..., 1 whose mean is the score of
// the logistic Elo difference: the shape tilted exponentially.
std::array<double, 5> pair_probabilities(double elo, const std::array<double, 5>& shape);

struct SimulatedTests {
  int runs = 0, accepted_h0 = 0, accepted_h1 = 0;
  double mean_pairs = 0;  // pairs played until the decision
};

// `runs` whole tests, each until a decision, from the seed.
SimulatedTests simulate_tests(const Sprt& test, const std::array<double, 5>& probabilities, int runs,
                              std::uint64_t seed);

}  // namespace marvolt::referee
