// The sequential probability ratio test of a match: after every finished
// game pair, the log-likelihood ratio of "the first engine is ELO1 stronger"
// against "it is ELO0 stronger", with bounds from the error rates ALPHA
// (accepting H1 when H0 holds) and BETA (accepting H0 when H1 holds).
//
// This is the generalised SPRT on pentanomial pair results that engine
// testing frameworks use: each hypothesis is the most likely distribution
// of pair scores whose mean is the hypothesis's expected score, so the
// test needs no model of draws or of the colour advantage. Elo is logistic
// (the referee's Elo): a score s is worth -400 log10(1/s - 1).
#pragma once

#include <array>

namespace marvolt::referee {

// Expected score per game of an engine the given logistic Elo stronger.
double score_from_elo(double elo);

// The log-likelihood ratio of H1 (elo1) over H0 (elo0) for pentanomial
// counts: pairs[k] pairs in which the first engine scored k/2 of 2 points;
// 0 before the first pair. Every empty count is taken as 0.2 of a pair: a
// pair score not seen yet is possible under both hypotheses, and dropping
// it overstates the evidence (by up to about one unit of the ratio while a
// few cells are empty). The public frameworks' 0.001 still overstated it
// where draws are many: at SPRT(20, 40) on drawish pairs it accepted H0 in
// 5.25% of a million tests at ELO1 (BETA asked 5%); 0.2 gives 4.93%, and
// keeps every other rate of sprt_bench at or below the one asked.
double sprt_llr(const std::array<int, 5>& pairs, double elo0, double elo1);

enum class SprtResult { Continue, AcceptH0, AcceptH1 };

struct Sprt {
  double elo0 = 0, elo1 = 5, alpha = 0.05, beta = 0.05;

  // Accept H0 at or below lower(), H1 at or above upper().
  double lower() const;
  double upper() const;
  SprtResult decide(double llr) const;
};

}  // namespace marvolt::referee
