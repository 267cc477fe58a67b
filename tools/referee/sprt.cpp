#include "sprt.h"

#include <algorithm>
#include <cmath>

namespace marvolt::referee {

namespace {

constexpr double PairScores[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
// What an empty count weighs, in pairs.
constexpr double EmptyCount = 0.2;

// The most likely distribution q of pair scores, for observed frequencies p
// (all positive), among those with mean s: q_i = p_i / (1 + lambda (x_i - s)),
// where the Lagrange multiplier lambda zeroes the mean of (x_i - s) under q.
// That mean falls as lambda grows, from +inf to -inf over the range that
// keeps every q_i positive: Newton steps, kept inside the bracket that
// bisection narrows.
std::array<double, 5> closest_with_mean(const std::array<double, 5>& p, double s) {
  double lo = -1e300, hi = 1e300;
  for (double x : PairScores) {
    const double d = x - s;
    if (d > 0) lo = std::max(lo, -1 / d);
    if (d < 0) hi = std::min(hi, -1 / d);
  }
  double lambda = 0;
  for (int step = 0; step < 200; ++step) {
    double f = 0, slope = 0;
    for (int i = 0; i < 5; ++i) {
      const double d = PairScores[i] - s, r = 1 + lambda * d;
      f += p[i] * d / r;
      slope -= p[i] * d * d / (r * r);
    }
    if (std::abs(f) < 1e-15) break;
    (f > 0 ? lo : hi) = lambda;
    const double newton = slope != 0 ? lambda - f / slope : (lo + hi) / 2;
    lambda = newton > lo && newton < hi ? newton : (lo + hi) / 2;
    if (hi - lo <= 1e-15 * std::max(1.0, std::abs(lo) + std::abs(hi))) break;
  }
  std::array<double, 5> q{};
  for (int i = 0; i < 5; ++i) q[i] = p[i] / (1 + lambda * (PairScores[i] - s));
  return q;
}

}  // namespace

double score_from_elo(double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); }

double sprt_llr(const std::array<int, 5>& pairs, double elo0, double elo1) {
  if (std::all_of(pairs.begin(), pairs.end(), [](int n) { return n == 0; })) return 0;
  std::array<double, 5> counts{}, p{};
  double sum = 0;
  for (int i = 0; i < 5; ++i) sum += counts[i] = pairs[i] ? double(pairs[i]) : EmptyCount;
  for (int i = 0; i < 5; ++i) p[i] = counts[i] / sum;
  const std::array<double, 5> q0 = closest_with_mean(p, score_from_elo(elo0)),
                              q1 = closest_with_mean(p, score_from_elo(elo1));
  double llr = 0;
  for (int i = 0; i < 5; ++i) llr += counts[i] * std::log(q1[i] / q0[i]);
  return llr;
}

double Sprt::lower() const { return std::log(beta / (1 - alpha)); }
double Sprt::upper() const { return std::log((1 - beta) / alpha); }

SprtResult Sprt::decide(double llr) const {
  if (llr <= lower()) return SprtResult::AcceptH0;
  if (llr >= upper()) return SprtResult::AcceptH1;
  return SprtResult::Continue;
}

}  // namespace marvolt::referee
