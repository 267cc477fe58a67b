/*
 * Plays a match on several game threads and turns finished games into the tally, progress lines,
 * PGN, fault log and summary. A worker takes the next number from a shared counter, plays that
 * game without a lock, then holds report_lock while it counts the game, tests the SPRT, prints and
 * writes. The tally, the verdict and files_ok are shared under that lock; once the threads are
 * joined, the main thread alone uses them for the report and the exit status.
 */
#include "referee/match.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "games/output_file.h"
#include "referee/game.h"
#include "referee/pgn.h"
#include "referee/record_text.h"
#include "referee/tally.h"

namespace marvolt::referee {

namespace {

PgnGame pgn_game(const Settings& s, const Opening& opening, const GameRecord& r, int game, bool first_white,
                 const char* date) {
  PgnGame p;
  p.event = "referee";
  p.date = date;
  p.round = std::to_string(game + 1);
  p.white = s.engines[first_white ? 0 : 1].name;
  p.black = s.engines[first_white ? 1 : 0].name;
  p.result = r.result;
  p.fen = opening.fen;
  p.chess960 = s.chess960;
  p.uci_moves = opening.moves;
  p.uci_moves.insert(p.uci_moves.end(), r.moves.begin(), r.moves.end());
  // Blank comments for the opening's moves keep the two lists in step: after an opening of 4
  // moves, the first engine move and its comment both stand at index 4.
  p.move_comments.assign(opening.moves.size(), "");
  p.move_comments.insert(p.move_comments.end(), r.move_comments.begin(), r.move_comments.end());
  char tc[64];
  // The settings hold milliseconds, the tag seconds: 10000 and 100 give "10+0.1".
  std::snprintf(tc, sizeof tc, "%g+%g", s.base_ms / 1000, s.increment_ms / 1000);
  // PlyCount includes the opening's moves, unlike GameRecord::plies, which counts only what the
  // engines played.
  p.tags = {{"TimeControl", tc}, {"PlyCount", std::to_string(p.uci_moves.size())}, {"Opening", opening.label}};
  return p;
}

std::string log_text(const Opening& opening, const GameRecord& r, int game, bool first_white) {
  std::ostringstream log;
  log << "=== game " << game + 1 << ", opening " << opening.label << " (" << opening.fen << "), first engine "
      << (first_white ? "White" : "Black") << ": " << result_text(r.result.outcome) << " " << r.result.detail << "\n";
  for (const Fault& f : r.faults)
    log << "fault: " << (f.engine ? "second" : "first") << " engine: " << fault_name(f.kind) << ": " << f.detail
        << "\n";
  for (const std::string& n : r.overrun_notes) log << "overrun within the margin: engine " << n << "\n";
  log << "moves:";
  for (const std::string& m : r.moves) log << " " << m;
  log << "\nlast lines (ms since the game began, >N sent to engine N, <N received):\n";
  for (const std::string& l : r.transcript) log << l << "\n";
  return log.str();
}

void print_report(const Settings& s, Tally& t, const SprtVerdict& verdict) {
  // wdl holds wins, draws and losses in that order: +3 =4 -1 makes 3 + 2 = 5 points out of 8, or
  // 62.5%.
  const double points = t.wdl[0] + 0.5 * t.wdl[1];
  std::printf("\nfirst engine: +%d =%d -%d, score %.1f/%d (%.1f%%)\n", t.wdl[0], t.wdl[1], t.wdl[2], points, t.played,
              t.played ? 100 * points / t.played : 50.0);
  std::printf("%s\n", interval_text(t, s.paired()).c_str());
  if (s.paired()) {
    std::printf("pairs by the first engine's points out of 2: 0: %d, 1/2: %d, 1: %d, 3/2: %d, 2: %d\n", t.pairs[0],
                t.pairs[1], t.pairs[2], t.pairs[3], t.pairs[4]);
    std::printf("per game: Elo %s (95%%, trinomial)\n",
                estimate_text(trinomial_estimate(t.wdl[0], t.wdl[1], t.wdl[2])).c_str());
  }
  if (s.sprt_on) {
    std::printf("SPRT elo0 %g elo1 %g (logistic), alpha %g, beta %g%s\n", s.sprt.elo0, s.sprt.elo1, s.sprt.alpha,
                s.sprt.beta, llr_text(t, s.sprt).c_str());
    if (verdict.result == SprtResult::Continue) std::printf("SPRT: no decision after %d games\n", t.played);
    else
      std::printf("SPRT: %s accepted after %d pairs (LLR %.2f)\n", verdict.result == SprtResult::AcceptH1 ? "H1" : "H0",
                  verdict.pairs, verdict.llr);
  }
  std::string endings;
  for (const auto& [name, count] : t.endings)
    endings += (endings.empty() ? "" : ", ") + name + " " + std::to_string(count);
  std::printf("endings: %s\n", endings.c_str());
  for (int i = 0; i < 2; ++i) std::printf("%s engine: %s\n", i ? "second" : "first", fault_counts(t, i).c_str());
  if (s.ponder) {
    std::sort(t.stop_ms.begin(), t.stop_ms.end());
    // Reads a quantile by its index, cut down to a whole number, so the list must be sorted first.
    // With 200 samples, at(0.99) takes index 197 (0.99 * 199 = 197.01) and at(1.0) the last, 199.
    auto at = [&](double q) { return t.stop_ms.empty() ? 0.0 : t.stop_ms[std::size_t(q * (t.stop_ms.size() - 1))]; };
    std::printf(
        "ponder: %d hits, %d misses; stop of a missed ponder search: median %.0f ms, 99%% %.0f ms, most %.0f ms\n",
        t.ponder_hits, t.ponder_misses, at(0.5), at(0.99), at(1.0));
  }
  if (s.time_margin_ms)
    std::printf("clocks below zero by at most the margin of %d ms: first engine %d times, second engine %d times\n",
                s.time_margin_ms, t.overruns[0], t.overruns[1]);
  // A game record starts its least clock at 1e18, so a value this large means that no clock was
  // measured and there is nothing to print.
  if (t.least_clock_ms < 1e17) std::printf("least time left on a clock after a move: %.0f ms\n", t.least_clock_ms);
}

// The whole text in place of the file, or nothing (games/output_file.h),
// so that a reader never sees half a summary; an error text, or none.
std::string write_whole(const std::string& path, const std::string& text) {
  games::OutputFile out;
  if (!out.open(path) || !out.write(text) || !out.commit()) return out.error();
  return "";
}

// A file that games are added to, each whole or not at all: an earlier
// run's games stay, and a full disk leaves no half game for the next run to
// append after. Once a write failed, the file is not written again.
class AppendedFile {
 public:
  AppendedFile() = default;
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;
  ~AppendedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open(const std::string& path) {
    path_ = path;
    // O_APPEND puts each write at the file's current end, and O_CLOEXEC keeps the descriptor from
    // passing to programs started by exec while the match runs.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) std::fprintf(stderr, "referee: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return fd_ >= 0;
  }
  // False both when no path was given and after a failed write, so callers need only this one test
  // before they append.
  bool is_open() const { return fd_ >= 0 && !failed_; }
  // False, said on standard error at once, when the text could not be added.
  bool append(const std::string& text) {
    std::string error;
    if (games::append_whole(fd_, text.data(), text.size(), error)) return true;
    std::fprintf(stderr, "referee: cannot write %s: %s\n", path_.c_str(), error.c_str());
    failed_ = true;
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace

int run_match(Settings& s) {
  AppendedFile pgn, log;
  // Both files are opened before the first game, so a bad path ends the run at once and not after
  // hours of play. An empty path means the file is not wanted.
  if ((!s.pgn_path.empty() && !pgn.open(s.pgn_path)) || (!s.log_path.empty() && !log.open(s.log_path))) return 2;

  std::mutex report_lock;
  std::atomic<int> next{0};
  // Once the test has its answer no game starts; those under way still count.
  std::atomic<bool> decided{false};
  SprtVerdict verdict;
  Tally t;
  bool files_ok = true;
  // The question marks are PGN's way to write an unknown date. The date is taken once, in UTC, so
  // all games of a run carry the same one.
  char date[16] = "????.??.??";
  std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y.%m.%d", std::gmtime(&now));
  std::printf("referee: %d games at %g+%g s, %zu openings%s%s, concurrency %d\n  first: %s\n  second: %s\n", s.games,
              s.base_ms / 1000, s.increment_ms / 1000, s.openings.size(), s.ponder ? ", ponder" : "",
              s.chess960 ? ", Chess960" : "", s.concurrency, s.engines[0].name.c_str(), s.engines[1].name.c_str());
  if (s.sprt_on)
    std::printf("SPRT: H0 elo %g, H1 elo %g (logistic), alpha %g, beta %g: LLR bounds [%.2f, %.2f]\n", s.sprt.elo0,
                s.sprt.elo1, s.sprt.alpha, s.sprt.beta, s.sprt.lower(), s.sprt.upper());
  std::fflush(stdout);

  // Read before the workers start, because they may change their own nice value; this is the value
  // the process itself was started with.
  s.engine_nice = getpriority(PRIO_PROCESS, 0);
  auto worker = [&] {
    // A game thread that waits for a processor makes its engines' moves look
    // slow; a higher priority for these mostly sleeping threads keeps the
    // clocks honest on a busy machine. Linux keeps nice values per thread.
    if (s.referee_nice != s.engine_nice && setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), s.referee_nice) != 0)
      std::fprintf(stderr, "referee: cannot set nice %d for a game thread\n", s.referee_nice);
    // decided is tested first, so that no number is drawn once the test has its answer.
    // fetch-and-increment gives each number to one thread only, and a thread that draws one past
    // the end stops.
    for (int g; !decided && (g = next++) < s.games;) {
      // Added after the bound was tested, so s.games still counts the games of this run: with skip
      // 100 and 50 games, the indices are 100 to 149.
      g += s.skip;
      // Games 6 and 7 are both pair 3 and share an opening with colours swapped. Past the end the
      // openings start over: with 5 of them, pair 7 takes opening 2. The list must not be empty,
      // or the remainder below divides by zero.
      const int pair = s.first_always_white ? g : g / 2;
      const Opening& opening = s.openings[pair % s.openings.size()];
      const bool first_white = s.first_always_white || g % 2 == 0;
      const GameRecord r = play_game(s, opening, first_white);

      // Held to the end of the loop body, so the lines and file entries of two games never mix.
      std::lock_guard<std::mutex> lock(report_lock);
      // Marks where this game's fault lines will begin, since t.add below may append to the list.
      const std::size_t first_new_fault = t.fault_lines.size();
      bool just_decided = false;
      // t.add stands first in the condition so that the game is counted even when the SPRT is off
      // or already answered. Once decided, the verdict is frozen: games that finish later change
      // the tally but not the LLR or the pair count kept here.
      if (t.add(r, g, pair, first_white, s.paired()) && s.sprt_on && verdict.result == SprtResult::Continue) {
        verdict.llr = sprt_llr(t.pairs, s.sprt.elo0, s.sprt.elo1);
        verdict.result = s.sprt.decide(verdict.llr);
        if (verdict.result != SprtResult::Continue) {
          verdict.pairs = t.completed_pairs();
          decided = just_decided = true;
        }
      }

      if (s.verbose || !r.faults.empty())
        std::printf("game %d (%s, first engine %s): %s %s, %d plies\n", g + 1, opening.label.c_str(),
                    first_white ? "White" : "Black", std::string(result_text(r.result.outcome)).c_str(),
                    printable_utf8(r.result.detail).c_str(), r.plies);
      for (std::size_t f = first_new_fault; f < t.fault_lines.size(); ++f)
        std::printf("  %s\n", t.fault_lines[f].c_str());
      // progress_every must not be 0, as it divides here.
      if (t.played % s.progress_every == 0 || t.played == s.games)
        std::printf("[%d/%d] +%d =%d -%d, %s%s; faults first: %d, second: %d\n", t.played, s.games, t.wdl[0], t.wdl[1],
                    t.wdl[2], interval_text(t, s.paired()).c_str(), s.sprt_on ? llr_text(t, s.sprt).c_str() : "",
                    t.fault_total(0), t.fault_total(1));
      if (just_decided)
        std::printf("SPRT: %s accepted after %d pairs (LLR %.2f); the games under way finish\n",
                    verdict.result == SprtResult::AcceptH1 ? "H1" : "H0", verdict.pairs, verdict.llr);
      std::fflush(stdout);

      // A failed write is said at once: a full disk should not wait for the
      // end of a long match.
      if (pgn.is_open() && !pgn.append(pgn_text(pgn_game(s, opening, r, g, first_white, date)))) files_ok = false;
      // Only games with a fault go to the log.
      if (log.is_open() && !r.faults.empty() && !log.append(log_text(opening, r, g, first_white))) files_ok = false;
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < s.concurrency; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();

  print_report(s, t, verdict);
  // Output is buffered, so a full disk may show only at this flush; ferror also catches a failure
  // of an earlier print.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "referee: the report on standard output could not be written in full\n");
    files_ok = false;
  }
  if (!s.summary_path.empty())
    if (const std::string error = write_whole(s.summary_path, summary_json(t, s, verdict)); !error.empty()) {
      std::fprintf(stderr, "referee: cannot write the summary: %s\n", error.c_str());
      files_ok = false;
    }
  if (!files_ok) {
    std::fprintf(stderr, "referee: a file could not be written in full\n");
    // A file failure outranks an engine's fault: with both, the status is 2.
    return 2;
  }
  return t.fault_total(0) || t.fault_total(1) ? 1 : 0;
}

}  // namespace marvolt::referee
