// Match arithmetic for the referee: the Elo difference that a score stands
// for, and its 95% confidence interval, from per-game results (trinomial:
// win, draw, loss) or from game pairs of one opening played with both
// colours (pentanomial: 0, 1/2, 1, 3/2 or 2 points per pair).
#pragma once

#include <array>

namespace marvolt::referee {

// Logistic Elo difference for an expected score in (0, 1); +-infinity at
// the ends.
double elo_from_score(double score);

struct EloEstimate {
  double score = 0.5;        // mean points per game
  double elo = 0;            // Elo difference of the mean score
  double low = 0, high = 0;  // 95% interval of the Elo difference
  int samples = 0;           // games (trinomial) or pairs (pentanomial)
};

// Per game: each game is one sample worth 0, 1/2 or 1.
EloEstimate trinomial_estimate(int wins, int draws, int losses);

// Per pair: pairs[k] counts the pairs in which the first engine scored k/2
// points out of 2. Pairs share an opening, so the colour advantage and the
// opening's bias cancel within a pair; the variance of pair scores is then
// the honest one, and usually smaller than the per-game variance suggests.
EloEstimate pentanomial_estimate(const std::array<int, 5>& pairs);

}  // namespace marvolt::referee
