/*
 * Keeps the running counts of a match and turns them into the report's texts and the JSON summary.
 * Tally::add() takes one finished game at a time and is where the counts change; the text
 * functions and summary_json() only read them, and derive estimates and ratios afresh on each
 * call, so they can be used after a game as well as at the end. Nothing here takes a lock: callers
 * on several threads must serialise add() with the readers.
 */
#include "referee/tally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "referee/record_text.h"

namespace marvolt::referee {

namespace {

const char* engine_word(int engine) { return engine ? "second" : "first"; }

// JSON text of a string: valid UTF-8, with quotes, backslashes and control
// characters escaped.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  // The bytes must be unsigned: where char is signed, those of a multi-byte UTF-8 character would
  // be negative, pass the test below 0x20 and be escaped one by one.
  for (unsigned char c : valid_utf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// A number, or null where JSON has none (infinities).
std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// A template because wdl is a plain array and pairs a std::array. A size above 1 means that a
// number already follows the bracket, so a comma is due.
template <typename List>
std::string json_ints(const List& values) {
  std::string out = "[";
  for (int v : values) out += (out.size() > 1 ? ", " : "") + std::to_string(v);
  return out + "]";
}

}  // namespace

bool Tally::add(const GameRecord& r, int game, int pair, bool first_white, bool paired) {
  const int half_points = first_engine_half_points(r.result.outcome, first_white);
  ++played;
  // A win is 2 half points, a draw 1 and a loss 0, so the subtraction gives the slots 0, 1 and 2
  // of wdl.
  wdl[2 - half_points]++;
  bool completed = false;
  if (paired) {
    // Both maps start a new pair at zero and hold unfinished pairs only, so the two games may
    // arrive in either order, with games of other pairs between them. A win and a draw make 2 + 1
    // = 3 half points and count in pairs[3]. Erasing the entries matters: a leftover count of 2
    // would keep a reused pair number from ever completing.
    pair_points[pair] += half_points;
    if (++pair_games[pair] == 2) {
      pairs[pair_points[pair]]++;
      pair_points.erase(pair);
      pair_games.erase(pair);
      completed = true;
    }
  }
  for (const Fault& f : r.faults) {
    faults[f.engine][int(f.kind)]++;
    fault_lines.push_back(fault_line(game, f));
  }
  endings[r.result.ending.name()]++;
  ponder_hits += r.ponder_hits;
  ponder_misses += r.ponder_misses;
  least_clock_ms = std::min(least_clock_ms, r.least_clock_ms);
  stop_ms.insert(stop_ms.end(), r.stop_ms.begin(), r.stop_ms.end());
  for (int i = 0; i < 2; ++i) overruns[i] += r.overruns[i];
  return completed;
}

int Tally::completed_pairs() const {
  int n = 0;
  for (int c : pairs) n += c;
  return n;
}

int Tally::fault_total(int engine) const {
  int n = 0;
  for (int c : faults[engine]) n += c;
  return n;
}

std::string fault_line(int game, const Fault& f) {
  // Games are numbered from 0 inside and from 1 in the text: game 2 is written as "game 3".
  return "game " + std::to_string(game + 1) + ": " + engine_word(f.engine) +
         " engine: " + std::string(fault_name(f.kind)) + ": " + printable_utf8(f.detail);
}

std::string elo_text(double elo) {
  if (std::isinf(elo)) return elo > 0 ? "+inf" : "-inf";
  char buf[32];
  // Values that would round to zero are replaced by 0.0, since -0.04 would otherwise print as
  // "-0.0".
  std::snprintf(buf, sizeof buf, "%+.1f", std::abs(elo) < 0.05 ? 0.0 : elo);
  return buf;
}

std::string estimate_text(const EloEstimate& e) {
  // A clean sweep has no spread to measure: the estimate is only a direction.
  if (e.samples && (e.score <= 0 || e.score >= 1))
    return std::string(e.score >= 1 ? "+inf" : "-inf") + " (every game " + (e.score >= 1 ? "won" : "lost") +
           ": no finite estimate)";
  return elo_text(e.elo) + " [" + elo_text(e.low) + ", " + elo_text(e.high) + "]";
}

std::string interval_text(const Tally& t, bool paired) {
  const int pairs = t.completed_pairs();
  // Until two pairs are complete, the estimate falls back to single games, which also count the
  // games of unfinished pairs.
  if (paired && pairs >= 2)
    return "Elo " + estimate_text(pentanomial_estimate(t.pairs)) + " (95%, pentanomial over " + std::to_string(pairs) +
           " pairs)";
  return "Elo " + estimate_text(trinomial_estimate(t.wdl[0], t.wdl[1], t.wdl[2])) + " (95%, trinomial over " +
         std::to_string(t.played) + " games)";
}

std::string llr_text(const Tally& t, const Sprt& sprt) {
  char buf[96];
  // The ratio is worked out from completed pairs alone; a game whose partner is still running does
  // not move it.
  std::snprintf(buf, sizeof buf, ", LLR %.2f [%.2f, %.2f]", sprt_llr(t.pairs, sprt.elo0, sprt.elo1), sprt.lower(),
                sprt.upper());
  return buf;
}

std::string fault_counts(const Tally& t, int engine) {
  std::string text;
  for (FaultKind k : AllFaultKinds)
    text +=
        (text.empty() ? "" : ", ") + std::string(fault_count_name(k)) + " " + std::to_string(t.faults[engine][int(k)]);
  return text;
}

std::string summary_json(const Tally& t, const Settings& s, const SprtVerdict& verdict) {
  std::string out = "{\n";
  out += "  \"games\": " + std::to_string(t.played) + ",\n";
  out += "  \"requested\": " + std::to_string(s.games) + ",\n";
  out += "  \"wdl\": " + json_ints(t.wdl) + ",\n";
  out += "  \"pairs\": " + json_ints(t.pairs) + ",\n";
  std::string endings;
  // The endings come out in the order of their names, because the map is sorted, so equal tallies
  // give equal text.
  for (const auto& [name, count] : t.endings)
    endings += (endings.empty() ? "" : ", ") + json_string(name) + ": " + std::to_string(count);
  out += "  \"endings\": {" + endings + "},\n";
  out += "  \"faults\": {";
  for (int i = 0; i < 2; ++i) {
    out += std::string(i ? ", " : "") + json_string(engine_word(i)) + ": {";
    for (FaultKind k : AllFaultKinds)
      out += (k == AllFaultKinds[0] ? "" : ", ") + json_string(std::string(fault_count_name(k))) + ": " +
             std::to_string(t.faults[i][int(k)]);
    out += "}";
  }
  out += "},\n";
  out += "  \"fault_lines\": [";
  // The first line is recognised by its address, not its text: two faults may read the same, and
  // comparing strings would drop the comma before the second.
  for (const std::string& line : t.fault_lines)
    out += (&line == &t.fault_lines.front() ? "\n    " : ",\n    ") + json_string(line);
  out += t.fault_lines.empty() ? "],\n" : "\n  ],\n";
  // The same choice as in interval_text(). Change both together, or the report and the summary
  // will give estimates from different models.
  const bool pentanomial = s.paired() && t.completed_pairs() >= 2;
  const EloEstimate e = pentanomial ? pentanomial_estimate(t.pairs) : trinomial_estimate(t.wdl[0], t.wdl[1], t.wdl[2]);
  out += "  \"elo\": {\"model\": " + json_string(pentanomial ? "pentanomial" : "trinomial") +
         ", \"elo\": " + json_number(e.elo) + ", \"low\": " + json_number(e.low) +
         ", \"high\": " + json_number(e.high) + "}";
  if (s.sprt_on) {
    // These are finished JSON values, quotes included, so they are appended as they stand;
    // json_string() would quote them twice and turn null into a string.
    const char* accepted = verdict.result == SprtResult::AcceptH1   ? "\"H1\""
                           : verdict.result == SprtResult::AcceptH0 ? "\"H0\""
                                                                    : "null";
    // Only "accepted" comes from the verdict. The ratio is that of the tally as it stands now, so
    // it can differ from verdict.llr if more pairs were counted after the decision. The elo object
    // above ends without a comma, hence the one that leads here.
    out += ",\n  \"sprt\": {\"elo0\": " + json_number(s.sprt.elo0) + ", \"elo1\": " + json_number(s.sprt.elo1) +
           ", \"alpha\": " + json_number(s.sprt.alpha) + ", \"beta\": " + json_number(s.sprt.beta) +
           ", \"llr\": " + json_number(sprt_llr(t.pairs, s.sprt.elo0, s.sprt.elo1)) +
           ", \"lower\": " + json_number(s.sprt.lower()) + ", \"upper\": " + json_number(s.sprt.upper()) +
           ", \"accepted\": " + accepted + "}";
  }
  return out + "\n}\n";
}

}  // namespace marvolt::referee
