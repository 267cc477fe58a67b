#include "referee/game.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "board/game_end.h"
#include "board/notation.h"
#include "board/position.h"
#include "referee/record_text.h"
#include "uci/engine_process.h"

namespace marvolt::referee {

namespace {

using tools::Clock;
using tools::EngineProcess;

// Far beyond any real UCI line (a principal variation of the deepest search
// is a few kilobytes); a longer one is an engine out of control.
constexpr std::size_t LongestEngineLine = 1 << 16;

class Game {
 public:
  Game(const Settings& s, const Opening& opening, bool first_white)
      : s_(s), opening_(opening), white_(first_white ? 0 : 1), began_(Clock::now()) {}

  GameRecord play();

 private:
  enum class Mode { Idle, Thinking, Pondering, Stopping };
  struct Side {
    Mode mode = Mode::Idle;
    std::string answer;           // the last bestmove line
    std::string ponder_move;      // the guess being pondered on
    std::string score, depth;     // of the last info line of the current search
    bool answered_early = false;  // bestmove came while pondering
  };
  enum class Wait { Answer, Closed, Timeout };

  void send(int i, const std::string& line);
  void note(int i, const std::string& text, bool sent);
  void read_info(Side& sd, const std::string& line);
  // Both true when engine i has just lost the game for an overlong line.
  // Engine i's next line, if it has written one.
  bool take_line(int i, std::string& line);
  bool pump(int i);
  bool flooded(int i);
  Wait wait_answer(int i, Clock::time_point deadline);
  bool wait_line(int i, const std::string& prefix, Clock::duration limit);
  bool start_engine(int i);
  std::string position_command(const std::string& extra) const;
  // Also forgets the last search's score: a new search begins.
  std::string go_command(int i, bool ponder);
  // Ends the game against engine i for a fault.
  void lose(int i, FaultKind kind, const std::string& detail);
  void lose_unanswered(int i, Wait how, const std::string& what);
  void finish_engines();
  std::string scheduler_note(int i, const EngineProcess::SchedulerTimes& before, double wall_ms) const;
  // Whether the mover's clock has fallen below zero by more than the margin
  // (and the game is lost); an overrun within the margin is noted and the
  // clock set to zero.
  bool out_of_time(int i, const std::string& detail);

  const Settings& s_;
  const Opening& opening_;
  const int white_;  // engine index playing White
  const Clock::time_point began_;
  EngineProcess proc_[2];
  Side side_[2];
  double clock_ms_[2] = {};
  std::deque<PositionState> states_;
  Position pos_;
  GameRecord r_;
  bool over_ = false;
  EngineProcess::SchedulerTimes referee_before_;
};

void Game::note(int i, const std::string& text, bool sent) {
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began_).count();
  r_.transcript.push_back(std::to_string(ms) + (sent ? " >" : " <") + std::to_string(i + 1) + " " + text);
  if (r_.transcript.size() > 400) r_.transcript.pop_front();
}

void Game::send(int i, const std::string& line) {
  note(i, line, true);
  proc_[i].send_line(line);
}

// The score and depth of an info line, for the move's comment in the PGN.
void Game::read_info(Side& sd, const std::string& line) {
  std::istringstream words(line);
  std::string word, depth, kind, value;
  while (words >> word) {
    if (word == "depth") words >> depth;
    if (word == "score") words >> kind >> value;
  }
  // A depth is a number; anything else is not the engine's depth.
  if (depth.empty() || depth.size() > 4 || depth.find_first_not_of("0123456789") != std::string::npos || value.empty())
    return;
  sd.depth = depth;
  char text[32];
  int v = std::atoi(value.c_str());
  if (kind == "mate") std::snprintf(text, sizeof text, "%sM%d", v > 0 ? "+" : "-", std::abs(v));
  else std::snprintf(text, sizeof text, "%+.2f", v / 100.0);
  sd.score = text;
}

// A line that is not UTF-8 is a protocol fault; the game goes on with its
// bad bytes replaced, so that no PGN or report carries them.
bool Game::take_line(int i, std::string& line) {
  if (!proc_[i].take_line(line)) return false;
  if (std::string valid = valid_utf8(line); valid != line) {
    line = std::move(valid);
    r_.faults.push_back({i, FaultKind::Protocol, "a line that is not UTF-8: " + line});
  }
  return true;
}

// Takes every line that engine i has written so far and follows its state.
bool Game::pump(int i) {
  std::string line;
  while (take_line(i, line)) {
    if (line.rfind("info", 0) == 0) read_info(side_[i], line);
    if (line.rfind("info", 0) == 0 && line.find(" pv ") == std::string::npos &&
        line.find("string") == std::string::npos)
      continue;  // currmove and other chatter; pv lines stay in the transcript
    note(i, line, false);
    if (line.rfind("bestmove", 0) != 0) continue;
    Side& sd = side_[i];
    switch (sd.mode) {
      case Mode::Thinking:
      case Mode::Stopping:
        sd.answer = line;
        sd.mode = Mode::Idle;
        break;
      case Mode::Pondering:
        r_.faults.push_back({i, FaultKind::Protocol, "bestmove while pondering, before ponderhit or stop"});
        sd.answer = line;
        sd.answered_early = true;
        sd.mode = Mode::Idle;
        break;
      case Mode::Idle: r_.faults.push_back({i, FaultKind::Protocol, "bestmove without a search: " + line}); break;
    }
  }
  return flooded(i);
}

// Its output can no longer be followed: the engine is stopped, and the
// referee goes on with the next game.
bool Game::flooded(int i) {
  if (!proc_[i].overlong_lines() || proc_[i].output_closed()) return false;
  lose(i, FaultKind::Protocol, "an output line longer than " + std::to_string(LongestEngineLine) + " bytes");
  proc_[i].kill_now();
  return true;
}

Game::Wait Game::wait_answer(int i, Clock::time_point deadline) {
  EngineProcess* both[2] = {&proc_[0], &proc_[1]};
  while (true) {
    if (pump(0) | pump(1)) return Wait::Answer;
    if (side_[i].mode == Mode::Idle) return Wait::Answer;
    if (proc_[i].output_closed()) return Wait::Closed;
    if (proc_[1 - i].output_closed() && !over_) {
      lose_unanswered(1 - i, Wait::Closed, "while the opponent was thinking");
      return Wait::Answer;
    }
    if (Clock::now() >= deadline) return Wait::Timeout;
    EngineProcess::wait_any(both, 2, deadline);
  }
}

bool Game::wait_line(int i, const std::string& prefix, Clock::duration limit) {
  EngineProcess* one[1] = {&proc_[i]};
  auto deadline = Clock::now() + limit;
  std::string line;
  while (true) {
    while (take_line(i, line)) {
      note(i, line, false);
      if (line.rfind(prefix, 0) == 0) return true;
    }
    if (flooded(i)) return false;
    if (proc_[i].output_closed() || Clock::now() >= deadline) return false;
    EngineProcess::wait_any(one, 1, deadline);
  }
}

bool Game::start_engine(int i) {
  // The engine runs at the priority the referee was started with, whatever
  // its game thread raised itself to, and in a session of its own: where the
  // kernel shares the processors between sessions (autogroups), the engines
  // of a match would otherwise share one session's part of a busy machine
  // with each other and with the referee.
  tools::ProcessOptions process;
  process.nice = s_.engine_nice;
  process.own_session = true;
  process.max_line_bytes = LongestEngineLine;
  if (!proc_[i].start_shell(s_.engines[i].command, process)) {
    lose(i, FaultKind::Crash, "could not start " + s_.engines[i].command);
    return false;
  }
  send(i, "uci");
  if (!wait_line(i, "uciok", std::chrono::seconds(10))) {
    if (!over_) lose_unanswered(i, proc_[i].output_closed() ? Wait::Closed : Wait::Timeout, "before uciok");
    return false;
  }
  std::vector<std::string> options = s_.engines[i].options;
  if (s_.ponder) options.insert(options.begin(), "Ponder=true");
  if (s_.chess960) options.insert(options.begin(), "UCI_Chess960=true");
  for (const std::string& opt : options) {
    std::size_t eq = opt.find('=');
    send(i, "setoption name " + opt.substr(0, eq) + (eq == std::string::npos ? "" : " value " + opt.substr(eq + 1)));
  }
  send(i, "ucinewgame");
  send(i, "isready");
  // Large hash tables and tablebase directories take a while.
  if (!wait_line(i, "readyok", std::chrono::seconds(60))) {
    if (!over_) lose_unanswered(i, proc_[i].output_closed() ? Wait::Closed : Wait::Timeout, "before readyok");
    return false;
  }
  return true;
}

std::string Game::position_command(const std::string& extra) const {
  std::string text =
      !s_.chess960 && opening_.fen == Position::StartFen ? "position startpos" : "position fen " + opening_.fen;
  std::string list;
  for (const std::string& m : opening_.moves) list += " " + m;
  for (const std::string& m : r_.moves) list += " " + m;
  if (!extra.empty()) list += " " + extra;
  return list.empty() ? text : text + " moves" + list;
}

std::string Game::go_command(int i, bool ponder) {
  side_[i].score.clear();
  side_[i].depth.clear();
  std::ostringstream go;
  if (s_.nodes > 0) {
    go << "go nodes " << s_.nodes;
    return go.str();
  }
  go << "go" << (ponder ? " ponder" : "") << " wtime " << std::llround(clock_ms_[white_]) << " btime "
     << std::llround(clock_ms_[1 - white_]) << " winc " << std::llround(s_.increment_ms) << " binc "
     << std::llround(s_.increment_ms);
  return go.str();
}

void Game::lose(int i, FaultKind kind, const std::string& detail) {
  r_.faults.insert(r_.faults.begin(), Fault{i, kind, detail});
  if (over_) return;
  over_ = true;
  r_.result = GameResult::lost_by(i == white_ ? White : Black, kind, detail);
}

void Game::lose_unanswered(int i, Wait how, const std::string& what) {
  if (how == Wait::Closed) {
    std::string err = proc_[i].error_text();
    if (err.size() > 300) err = err.substr(err.size() - 300);
    lose(i, FaultKind::Crash, proc_[i].exit_text() + " " + what + (err.empty() ? "" : "; stderr: " + err));
    return;
  }
  if (s_.debug_hangs && proc_[i].pid() > 0) {
    // The hung process's threads, for the log.
    std::string cmd = "gdb -p " + std::to_string(proc_[i].pid()) +
                      " -batch -ex 'thread apply all bt' 2>/dev/null | grep -E '^(Thread|#)'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p)) {
        std::string l = buf;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        r_.transcript.push_back("gdb " + l);
      }
      pclose(p);
    }
  }
  lose(i, FaultKind::Hang, "no answer " + what);
  proc_[i].kill_now();
}

// The scheduler's figures tell an engine that overran its budget from one
// that the machine did not run (threads ready but waiting for a processor).
std::string Game::scheduler_note(int i, const EngineProcess::SchedulerTimes& before, double wall_ms) const {
  EngineProcess::SchedulerTimes now = proc_[i].scheduler_times();
  EngineProcess::SchedulerTimes referee = EngineProcess::calling_thread_times();
  return "in those " + std::to_string(std::llround(wall_ms)) + " ms its threads ran " +
         std::to_string(std::llround(now.run_ms - before.run_ms)) + " ms and waited " +
         std::to_string(std::llround(now.wait_ms - before.wait_ms)) + " ms for a processor, the referee waited " +
         std::to_string(std::llround(referee.wait_ms - referee_before_.wait_ms)) + " ms";
}

bool Game::out_of_time(int i, const std::string& detail) {
  if (clock_ms_[i] >= 0) return false;
  if (-clock_ms_[i] > s_.time_margin_ms) {
    lose(i, FaultKind::TimeForfeit, detail);
    return true;
  }
  r_.overruns[i]++;
  if (r_.overrun_notes.size() < 5) r_.overrun_notes.push_back(std::to_string(i + 1) + ": " + detail);
  clock_ms_[i] = 0;
  return false;
}

// Stops ponder searches and lets the engines quit; what goes wrong here is
// recorded but does not change the result.
void Game::finish_engines() {
  over_ = true;
  for (int i = 0; i < 2; ++i) {
    if (side_[i].mode == Mode::Pondering && !proc_[i].output_closed()) {
      send(i, "stop");
      side_[i].mode = Mode::Stopping;
      Wait w = wait_answer(i, Clock::now() + std::chrono::milliseconds(s_.hang_grace_ms));
      if (w == Wait::Timeout)
        r_.faults.push_back({i, FaultKind::Hang, "no bestmove after stop at the end of the game"});
      if (w == Wait::Closed)
        r_.faults.push_back({i, FaultKind::Crash, proc_[i].exit_text() + " at the end of the game"});
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (proc_[i].pid() <= 0 || proc_[i].output_closed()) continue;
    bool clean = proc_[i].quit(std::chrono::milliseconds(s_.hang_grace_ms));
    std::string how = proc_[i].exit_text();
    if (!clean) r_.faults.push_back({i, FaultKind::Hang, "did not exit after quit"});
    else if (how != "exit status 0") r_.faults.push_back({i, FaultKind::Crash, how + " after quit"});
    // Processes it started must end with it, or every game leaves more.
    if (clean && proc_[i].outliving_processes())
      r_.faults.push_back(
          {i, FaultKind::Protocol,
           std::to_string(proc_[i].outliving_processes()) + " of its processes still ran after it exited (killed)"});
  }
}

GameRecord Game::play() {
  for (int i = 0; i < 2; ++i)
    if (!start_engine(i)) {
      finish_engines();
      return r_;
    }

  states_.emplace_back();
  pos_.set_from_fen(opening_.fen, s_.chess960, &states_.back(), nullptr);
  for (const std::string& m : opening_.moves) pos_.play_move(move_from_text(pos_, m), states_.emplace_back());
  clock_ms_[0] = clock_ms_[1] = s_.base_ms;

  while (!over_) {
    if (const Termination end = game_end(pos_); end != Termination::None) {
      r_.result = GameResult::by_rules(end, pos_.side_to_move());
      break;
    }
    if (r_.plies >= s_.max_plies) {
      r_.result = GameResult::ply_limit(r_.plies);
      break;
    }

    const int mover = (pos_.side_to_move() == White) == (white_ == 0) ? 0 : 1;
    Side& sd = side_[mover];
    const std::string last = r_.moves.empty() ? "" : r_.moves.back();
    Clock::time_point started = Clock::now();
    const double clock_before = clock_ms_[mover];
    std::string how = "go";
    if (sd.mode == Mode::Pondering || sd.answered_early) {
      if (sd.ponder_move == last) {
        ++r_.ponder_hits;
        how = "ponderhit";
        if (sd.mode == Mode::Pondering) {
          send(mover, "ponderhit");
          sd.mode = Mode::Thinking;
        }
      } else {
        ++r_.ponder_misses;
        if (sd.mode == Mode::Pondering) {
          // The stop of a wrong guess is the mover's time: it is taken off
          // the clock before the new go, so that the engine knows what it has.
          send(mover, "stop");
          sd.mode = Mode::Stopping;
          const EngineProcess::SchedulerTimes stop_sched = proc_[mover].scheduler_times();
          referee_before_ = EngineProcess::calling_thread_times();
          Wait w = wait_answer(mover, started + std::chrono::milliseconds(s_.hang_grace_ms));
          if (over_) break;
          if (w != Wait::Answer) {
            lose_unanswered(mover, w, "after stop of a ponder search");
            break;
          }
          double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
          r_.stop_ms.push_back(stop_ms);
          how = "go after a missed ponder search that took " + std::to_string(std::llround(stop_ms)) + " ms to stop";
          clock_ms_[mover] -= stop_ms;
          if (out_of_time(mover, "the stop of a missed ponder search took " + std::to_string(std::llround(stop_ms)) +
                                     " ms of " + std::to_string(std::llround(clock_before)) + " ms on the clock; " +
                                     scheduler_note(mover, stop_sched, stop_ms)))
            break;
        }
        send(mover, position_command(""));
        started = Clock::now();
        send(mover, go_command(mover, false));
        sd.mode = Mode::Thinking;
      }
      sd.answered_early = false;
    } else {
      send(mover, position_command(""));
      started = Clock::now();
      send(mover, go_command(mover, false));
      sd.mode = Mode::Thinking;
    }

    const EngineProcess::SchedulerTimes sched_before = proc_[mover].scheduler_times();
    referee_before_ = EngineProcess::calling_thread_times();
    auto deadline = started + std::chrono::milliseconds(std::llround(clock_ms_[mover]) + s_.hang_grace_ms);
    Wait w = wait_answer(mover, deadline);
    if (over_) break;
    double used = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (w != Wait::Answer) {
      lose_unanswered(mover, w, "after " + how);
      break;
    }
    clock_ms_[mover] -= used;
    const double charged_ms = clock_before - clock_ms_[mover];
    if (out_of_time(mover, "used " + std::to_string(std::llround(clock_before - clock_ms_[mover])) + " ms of " +
                               std::to_string(std::llround(clock_before)) + " ms, " +
                               std::to_string(std::llround(-clock_ms_[mover])) + " ms over, after " + how + "; " +
                               scheduler_note(mover, sched_before, used)))
      break;
    r_.least_clock_ms = std::min(r_.least_clock_ms, clock_ms_[mover]);
    clock_ms_[mover] += s_.increment_ms;

    std::istringstream words(sd.answer);
    std::string word, best, ponder;
    words >> word >> best >> word >> ponder;
    if (word != "ponder") ponder.clear();
    Move m = move_from_text(pos_, best);
    if (m == NoMove) {
      lose(mover, FaultKind::IllegalMove, "\"" + sd.answer + "\" in " + pos_.to_fen());
      break;
    }
    pos_.play_move(m, states_.emplace_back());
    r_.moves.push_back(best);
    char comment[64];
    std::snprintf(comment, sizeof comment, "%s%s%s %.3fs", sd.score.c_str(), sd.depth.empty() ? "" : "/",
                  sd.depth.c_str(), charged_ms / 1000);
    r_.move_comments.push_back(comment);
    ++r_.plies;

    if (s_.ponder && !ponder.empty() && game_end(pos_) == Termination::None) {
      if (move_from_text(pos_, ponder) == NoMove) {
        r_.faults.push_back({mover, FaultKind::Protocol, "illegal ponder move " + ponder + " in " + pos_.to_fen()});
      } else {
        send(mover, position_command(ponder));
        send(mover, go_command(mover, true));
        sd.mode = Mode::Pondering;
        sd.ponder_move = ponder;
      }
    }
  }
  finish_engines();
  return r_;
}

}  // namespace

GameRecord play_game(const Settings& s, const Opening& opening, bool first_white) {
  return Game(s, opening, first_white).play();
}

}  // namespace marvolt::referee
