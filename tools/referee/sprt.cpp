#include "sprt.h"

#include <algorithm>
#include <cmath>

namespace marvolt::referee {

namespace {

constexpr double PairScores[5] = {0.0, 0.25, 0.5, 0.75, 1.0};

// The distribution q closest in likelihood to the observed frequencies p
// under the constraint that its mean is s: q_i = p_i / (1 + lambda (x_i - s)),
// where lambda zeroes the mean of (x_i - s) under q. That sum falls as lambda
// grows, so bisection over the range that keeps every q_i positive finds it.
std::array<double, 5> closest_with_mean(const std::array<double, 5>& p, double s) {
  double lo = -1e300, hi = 1e300;
  for (int i = 0; i < 5; ++i) {
    if (p[i] <= 0) continue;
    double d = PairScores[i] - s;
    if (d > 0) lo = std::max(lo, -1 / d);
    if (d < 0) hi = std::min(hi, -1 / d);
  }
  auto slope = [&](double lambda) {
    double sum = 0;
    for (int i = 0; i < 5; ++i)
      if (p[i] > 0) sum += p[i] * (PairScores[i] - s) / (1 + lambda * (PairScores[i] - s));
    return sum;
  };
  for (int step = 0; step < 200 && hi - lo > 1e-15 * std::max(1.0, std::abs(lo) + std::abs(hi)); ++step) {
    double mid = (lo + hi) / 2;
    (slope(mid) > 0 ? lo : hi) = mid;
  }
  double lambda = (lo + hi) / 2;
  std::array<double, 5> q{};
  for (int i = 0; i < 5; ++i)
    if (p[i] > 0) q[i] = p[i] / (1 + lambda * (PairScores[i] - s));
  return q;
}

}  // namespace

double score_from_elo(double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); }

double sprt_llr(const std::array<int, 5>& pairs, double elo0, double elo1) {
  double total = 0, least = 1, most = 0;
  for (int i = 0; i < 5; ++i)
    if (pairs[i]) {
      total += pairs[i];
      least = std::min(least, PairScores[i]);
      most = std::max(most, PairScores[i]);
    }
  if (!total) return 0;
  const double s0 = score_from_elo(elo0), s1 = score_from_elo(elo1);
  const bool bracketed = least < std::min(s0, s1) && std::max(s0, s1) < most;
  std::array<double, 5> counts{};
  double sum = 0;
  for (int i = 0; i < 5; ++i) sum += counts[i] = pairs[i] ? pairs[i] : bracketed ? 0 : 1e-3;
  std::array<double, 5> p{};
  for (int i = 0; i < 5; ++i) p[i] = counts[i] / sum;
  const std::array<double, 5> q0 = closest_with_mean(p, s0), q1 = closest_with_mean(p, s1);
  double llr = 0;
  for (int i = 0; i < 5; ++i)
    if (counts[i] > 0) llr += counts[i] * std::log(q1[i] / q0[i]);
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
