#include "match_stats.h"

#include <cmath>
#include <limits>

namespace marvolt::referee {

namespace {

// Two-sided 95% quantile of the normal distribution.
constexpr double Z95 = 1.959963984540054;

// Mean and variance of a discrete distribution of per-sample scores (in
// points per game), given counts; the interval of the mean is turned into
// Elo at both ends.
template <std::size_t N>
EloEstimate estimate(const std::array<int, N>& counts, const std::array<double, N>& values) {
  EloEstimate e;
  for (int c : counts) e.samples += c;
  if (!e.samples) return e;
  double mean = 0;
  for (std::size_t i = 0; i < N; ++i) mean += counts[i] * values[i];
  mean /= e.samples;
  double variance = 0;
  for (std::size_t i = 0; i < N; ++i) variance += counts[i] * (values[i] - mean) * (values[i] - mean);
  variance /= e.samples;
  double margin = Z95 * std::sqrt(variance / e.samples);
  e.score = mean;
  e.elo = elo_from_score(mean);
  e.low = elo_from_score(mean - margin);
  e.high = elo_from_score(mean + margin);
  return e;
}

}  // namespace

double elo_from_score(double score) {
  if (score <= 0) return -std::numeric_limits<double>::infinity();
  if (score >= 1) return std::numeric_limits<double>::infinity();
  return -400.0 * std::log10(1.0 / score - 1.0);
}

EloEstimate trinomial_estimate(int wins, int draws, int losses) {
  return estimate<3>({losses, draws, wins}, {0.0, 0.5, 1.0});
}

EloEstimate pentanomial_estimate(const std::array<int, 5>& pairs) {
  // A pair's score per game is its points over two games.
  return estimate<5>(pairs, {0.0, 0.25, 0.5, 0.75, 1.0});
}

}  // namespace marvolt::referee
