"""Match arithmetic for the cluster driver, the same as the referee's
(tools/referee/match_stats.h and sprt.h): logistic Elo, the pentanomial 95%
interval over game pairs and the generalised SPRT on pair results.

pairs[k] counts the pairs of games of one opening (both colours) in which
the first engine scored k/2 of 2 points.
"""
import math

PAIR_SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)
Z95 = 1.959963984540054


def elo_from_score(score):
    if score <= 0:
        return -math.inf
    if score >= 1:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


def score_from_elo(elo):
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def elo_text(elo):
    """As the referee writes it: +12.3, -4.0, +inf."""
    if math.isinf(elo):
        return "+inf" if elo > 0 else "-inf"
    return "%+.1f" % (0.0 if abs(elo) < 0.05 else elo)


def estimate_text(elo, low, high):
    """As the referee writes an estimate: +12.3 [-4.0, +28.9], or the
    direction of a clean sweep, whose spread is nothing to measure."""
    if math.isinf(elo):
        return "%s (every game %s: no finite estimate)" % (("+inf", "won") if elo > 0 else ("-inf", "lost"))
    return "%s [%s, %s]" % (elo_text(elo), elo_text(low), elo_text(high))


def pentanomial_elo(pairs):
    """(elo, low, high) of the 95% interval, or None before two pairs."""
    n = sum(pairs)
    if n < 2:
        return None
    mean = sum(c * v for c, v in zip(pairs, PAIR_SCORES)) / n
    variance = sum(c * (v - mean) ** 2 for c, v in zip(pairs, PAIR_SCORES)) / n
    margin = Z95 * math.sqrt(variance / n)
    return elo_from_score(mean), elo_from_score(mean - margin), elo_from_score(mean + margin)


EMPTY_COUNT = 0.2  # what an empty count weighs, in pairs (see sprt.h)


def _closest_with_mean(p, s):
    # The most likely distribution for frequencies p (all positive) among
    # those with mean s: q_i = p_i / (1 + lambda (x_i - s)), where the
    # Lagrange multiplier lambda zeroes the mean of (x_i - s) under q. That
    # mean falls as lambda grows: Newton steps, kept inside the bracket that
    # bisection narrows.
    terms = [(pi, x - s) for pi, x in zip(p, PAIR_SCORES)]
    lo = max(-1 / d for _, d in terms if d > 0)
    hi = min(-1 / d for _, d in terms if d < 0)
    lam = 0.0
    for _ in range(200):
        f = sum(pi * d / (1 + lam * d) for pi, d in terms)
        if abs(f) < 1e-15:
            break
        if f > 0:
            lo = lam
        else:
            hi = lam
        slope = -sum(pi * d * d / (1 + lam * d) ** 2 for pi, d in terms)
        step = lam - f / slope if slope else (lo + hi) / 2
        lam = step if lo < step < hi else (lo + hi) / 2
        if hi - lo <= 1e-15 * max(1.0, abs(lo) + abs(hi)):
            break
    return [pi / (1 + lam * d) for pi, d in terms]


def sprt_llr(pairs, elo0, elo1):
    """Log-likelihood ratio of H1 (elo1) over H0 (elo0); 0 before the first
    pair. Every empty count is taken as 0.2 pair, as the referee does."""
    if not any(pairs):
        return 0.0
    counts = [c if c else EMPTY_COUNT for c in pairs]
    total = sum(counts)
    p = [c / total for c in counts]
    q0, q1 = _closest_with_mean(p, score_from_elo(elo0)), _closest_with_mean(p, score_from_elo(elo1))
    return sum(c * math.log(a / b) for c, a, b in zip(counts, q1, q0))


class Sprt:
    def __init__(self, elo0, elo1, alpha=0.05, beta=0.05):
        if not elo0 < elo1 or not 0 < alpha < 0.5 or not 0 < beta < 0.5:
            raise ValueError("--sprt needs ELO0 < ELO1 and error rates between 0 and 0.5")
        self.elo0, self.elo1, self.alpha, self.beta = elo0, elo1, alpha, beta
        self.lower = math.log(beta / (1 - alpha))
        self.upper = math.log((1 - beta) / alpha)

    def llr(self, pairs):
        return sprt_llr(pairs, self.elo0, self.elo1)

    def decide(self, llr):
        """'H0', 'H1' or None while the test goes on."""
        if llr <= self.lower:
            return "H0"
        if llr >= self.upper:
            return "H1"
        return None
