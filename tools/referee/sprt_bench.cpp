// The error rates of the referee's sequential test in simulated matches:
// for each pair-score shape, RUNS whole tests at a true difference of ELO0
// (where accepting H1 is the error, ALPHA asked) and of ELO1 (accepting H0,
// BETA asked), with the standard error of each share and the mean number of
// pairs to a decision. A test keeps its promise when the shares are at or
// below ALPHA and BETA within about two standard errors.
//
//   sprt_bench [RUNS [ELO0 ELO1 [ALPHA BETA]]]     (10000 runs of 20 40 0.05 0.05)
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "referee/sprt_simulation.h"

namespace {

bool read_number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && !*end && std::isfinite(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace marvolt::referee;
  int runs = 10000;
  Sprt test{20, 40, 0.05, 0.05};
  const std::string runs_text = argc > 1 ? argv[1] : "10000";
  const auto [stop, error] = std::from_chars(runs_text.data(), runs_text.data() + runs_text.size(), runs);
  bool ok = error == std::errc() && stop == runs_text.data() + runs_text.size() && runs > 0 && argc != 3 && argc != 5 &&
            argc <= 6;
  if (ok && argc >= 4) ok = read_number(argv[2], test.elo0) && read_number(argv[3], test.elo1);
  if (ok && argc == 6) ok = read_number(argv[4], test.alpha) && read_number(argv[5], test.beta);
  if (!ok || !(test.elo0 < test.elo1) || !(test.alpha > 0 && test.alpha < 0.5) || !(test.beta > 0 && test.beta < 0.5)) {
    std::fprintf(stderr, "usage: sprt_bench [RUNS [ELO0 ELO1 [ALPHA BETA]]], ELO0 < ELO1, error rates in (0, 0.5)\n");
    return 2;
  }
  std::printf("SPRT(%g, %g), alpha %g, beta %g, %d runs at each true difference\n", test.elo0, test.elo1, test.alpha,
              test.beta, runs);
  const struct {
    const char* name;
    const std::array<double, 5>& shape;
  } shapes[] = {{"balanced", BalancedPairShape}, {"drawish", DrawishPairShape}};
  std::uint64_t seed = 1;
  for (const auto& [name, shape] : shapes)
    for (const bool at_elo0 : {true, false}) {
      const double truth = at_elo0 ? test.elo0 : test.elo1;
      const SimulatedTests r = simulate_tests(test, pair_probabilities(truth, shape), runs, seed++);
      const double wrong = double(at_elo0 ? r.accepted_h1 : r.accepted_h0) / runs;
      std::printf("%-8s pairs, true Elo %+g: accepted %s %.4f +- %.4f (asked %g), %.0f pairs on average\n", name, truth,
                  at_elo0 ? "H1" : "H0", wrong, std::sqrt(wrong * (1 - wrong) / runs), at_elo0 ? test.alpha : test.beta,
                  r.mean_pairs);
    }
  return 0;
}
