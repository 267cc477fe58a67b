// A match referee: plays two UCI engines against each other with real
// clocks from a list of openings, each opening with both colours, checks
// every move with the engine's own board code (in Chess960 mode when asked),
// plays the ponder protocol as a GUI does, and reports results with an Elo
// interval, how the games ended, and every illegal move, time forfeit,
// crash and hang.
//
//   referee --first "build/marvolt" --second "build/marvolt" --second-option "Use NNUE=false"
//           --games 400 --tc 10+0.1 --concurrency 4 --openings tools/openings/balanced.epd
//           [--seed N] [--ponder] [--chess960] [--option Threads=4] [--pgn games.pgn] [--log faults.log]
//
//   --option, --first-option, --second-option NAME=VALUE   setoption for both, the first, the second
//   --first-name, --second-name TEXT   names for the PGN (default: command and options)
//   --pgn FILE       every game in SAN;  --log FILE   each faulty game with its last 400 lines
//   --progress N     a summary line every N games (10);  --verbose   a line for every game
//   --debug-hangs    the threads' stacks of a hung engine (gdb) into the log
//   --nodes N        every move searched with "go nodes N" instead of the clocks (no pondering);
//                    the clocks still catch a hang, so give a long --tc such as 1000+0
//   --sprt ELO0 ELO1 [ALPHA BETA]   a sequential test (error rates 0.05 and 0.05 by default):
//                    the match ends as soon as H0 (ELO0) or H1 (ELO1) is accepted, and --games
//                    (default then 1000000) is only its limit; logistic Elo, see sprt.h
//   --skip N         leaves out the first N games of the schedule (an even number when paired):
//                    openings and round numbers are those of games N+1, N+2, ..., so that
//                    several referees can share one match
//
// Report: the first engine's wins, draws and losses, the score, and the Elo
// difference with its 95% interval: from the pentanomial distribution of the
// first engine's points in the pairs of games of one opening (both colours),
// the per-game (trinomial) interval beside it; then how the games ended and,
// per engine, illegal moves, time forfeits, crashes, hangs and protocol
// faults (bestmove while pondering or without a search, an illegal ponder
// move). Exit status 1 if an engine made an illegal move, lost on time,
// crashed or hung.
//
// Openings: an openings file holds one per line, as EPD, FEN or "moves"
// followed by UCI moves from the start (see openings.h). Opening k is played
// by games 2k and 2k+1, the first engine White in the first of them; the
// list is taken in file order, or shuffled by --seed, and starts over when
// more games are asked than twice its length. With --chess960 and no file
// the openings are the 960 start positions in their standard numbering
// (shuffled by --seed). With --first-side white every opening is played
// once, the first engine White (for won positions it must convert, such as
// tablebase_wins.txt).
//
// Clocks: each side has BASE seconds plus INC per move. The time from "go"
// (or "ponderhit") to "bestmove" is charged; when a ponder guess misses, the
// time to stop the ponder search is charged too. Pondering itself is free.
// An engine whose clock runs out loses on time (with --time-margin MS, only
// once it is more than MS behind; smaller overruns are counted and the clock
// set to zero, for soak runs on a busy machine); one that does not answer
// within its remaining time plus --hang-grace milliseconds has hung. A time
// forfeit's report says how long the engine's threads ran and how long they
// waited for a processor in that time, which tells a machine too busy to run
// the engine from an engine that overran its budget. --referee-nice -10 (as
// root) gives the referee's game threads, which only wait and time, a higher
// priority than the engines, which keep the referee's nice value at start.
//
// Adjudication: the referee ends a game itself only as a draw, at --max-plies
// plies (500 by default) played by the engines, or by the rules (checkmate,
// stalemate, threefold repetition, the fifty-move rule, and the material that
// cannot mate: board/game_end.h). Won tablebase positions are
// played out, not adjudicated.
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/game_end.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "match_stats.h"
#include "openings.h"
#include "pgn.h"
#include "sprt.h"
#include "uci/engine_process.h"

using namespace marvolt;
using namespace marvolt::referee;
using marvolt::tools::Clock;
using marvolt::tools::EngineProcess;

namespace {

struct EngineSpec {
  std::string command, name;
  std::vector<std::string> options;  // "Name=Value"
};

struct Settings {
  EngineSpec engines[2];
  double base_ms = 1000, increment_ms = 10;
  // With a node count, every move is "go nodes N": a comparison of
  // evaluations that the machine's load cannot disturb. The clocks still
  // run, so that a hang is caught; give a --tc long enough.
  long long nodes = 0;
  int games = 20;
  int skip = 0;  // games of the schedule left out before the first
  bool sprt_on = false;
  Sprt sprt;
  int concurrency = 1;
  std::string pgn_path, log_path;
  std::vector<Opening> openings;
  bool first_always_white = false;
  bool ponder = false, chess960 = false;
  int max_plies = 500;
  int hang_grace_ms = 5000;
  int time_margin_ms = 0;
  int referee_nice = 0;  // for the game threads, which measure the engines' time
  int engine_nice = 0;   // the referee's own at start
  int progress_every = 10;
  bool debug_hangs = false, verbose = false;
};

// Moves from the standard start, for a referee run without an openings file.
const char* const BuiltinOpenings[] = {
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5", "e2e4 e7e5 g1f3 g8f6 f3e5 d7d6",
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4", "e2e4 c7c5 g1f3 b8c6 d2d4 c5d4", "e2e4 c7c5 b1c3 b8c6 g2g3 g7g6",
    "e2e4 e7e6 d2d4 d7d5 b1c3 f8b4", "e2e4 e7e6 d2d4 d7d5 e4e5 c7c5", "e2e4 c7c6 d2d4 d7d5 e4e5 c8f5",
    "e2e4 c7c6 d2d4 d7d5 b1c3 d5e4", "e2e4 d7d6 d2d4 g8f6 b1c3 g7g6", "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5",
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6", "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6", "d2d4 d7d5 c2c4 d5c4 g1f3 g8f6",
    "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7", "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4", "d2d4 g8f6 c2c4 e7e6 g1f3 b7b6",
    "d2d4 g8f6 c2c4 c7c5 d4d5 e7e6", "d2d4 f7f5 g2g3 g8f6 f1g2 g7g6", "d2d4 g8f6 g1f3 e7e6 c1g5 h7h6",
    "c2c4 e7e5 b1c3 g8f6 g1f3 b8c6", "c2c4 c7c5 g1f3 g8f6 b1c3 b8c6", "c2c4 g8f6 b1c3 e7e6 e2e4 d7d5",
    "g1f3 d7d5 g2g3 g8f6 f1g2 c7c6", "g1f3 g8f6 c2c4 b7b6 g2g3 c8b7", "e2e4 g7g6 d2d4 f8g7 b1c3 d7d6",
    "e2e4 b8c6 d2d4 d7d5 b1c3 d5e4", "d2d4 e7e6 c2c4 f8b4 c1d2 d8e7", "b2b3 e7e5 c1b2 b8c6 e2e3 g8f6",
    "e2e4 e7e5 f2f4 e5f4 g1f3 g7g5", "e2e4 e7e5 b1c3 g8f6 f2f4 d7d5", "d2d4 d7d5 c1f4 g8f6 e2e3 c7c5",
    "e2e4 c7c5 c2c3 g8f6 e4e5 f6d5", "e2e4 g8f6 e4e5 f6d5 d2d4 d7d6", "f2f4 d7d5 g1f3 g8f6 e2e3 g7g6",
    "d2d4 g8f6 c2c4 c7c5 d4d5 b7b5", "e2e4 e7e5 g1f3 d7d6 d2d4 g8f6", "c2c4 e7e6 b1c3 d7d5 d2d4 c7c5",
    "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4",
};

enum class Outcome { WhiteWins, BlackWins, Draw };
enum FaultKind { IllegalMove, TimeForfeit, Crash, Hang, Protocol, FaultKinds };
const char* const FaultNames[FaultKinds] = {"illegal move", "time forfeit", "crash", "hang", "protocol"};

struct Fault {
  int engine;
  FaultKind kind;
  std::string detail;
};

struct GameRecord {
  Outcome outcome = Outcome::Draw;
  std::string ending;  // the category counted in the report
  std::string detail;  // for the PGN and the log
  int plies = 0;
  std::vector<Fault> faults;  // the one that lost the game first, if any
  std::vector<std::string> moves;
  std::vector<std::string> move_comments;  // score/depth and time charged, by move
  std::deque<std::string> transcript;
  double least_clock_ms = 1e18;  // the tightest a clock got after a move
  std::vector<double> stop_ms;   // from "stop" to "bestmove" of each missed ponder search
  int ponder_hits = 0, ponder_misses = 0;
  int overruns[2] = {};  // clocks that fell below zero by no more than the margin
  std::vector<std::string> overrun_notes;
};

// The reason the game is over by the rules, or empty.
std::string rules_ending(const Position& pos, Outcome& outcome) {
  const Termination end = game_end(pos);
  outcome = !decisive(end)                  ? Outcome::Draw
            : pos.side_to_move() == White ? Outcome::BlackWins
                                          : Outcome::WhiteWins;
  return std::string(termination_name(end));
}

class Game {
 public:
  Game(const Settings& s, const Opening& opening, bool first_white)
      : s_(s), opening_(opening), white_(first_white ? 0 : 1), began_(Clock::now()) {}

  GameRecord play();

 private:
  enum class Mode { Idle, Thinking, Pondering, Stopping };
  struct Side {
    Mode mode = Mode::Idle;
    std::string answer;        // the last bestmove line
    std::string ponder_move;   // the guess being pondered on
    std::string score, depth;  // of the last info line of the current search
    bool answered_early = false;  // bestmove came while pondering
  };
  enum class Wait { Answer, Closed, Timeout };

  void send(int i, const std::string& line);
  void note(int i, const std::string& text, bool sent);
  void read_info(Side& sd, const std::string& line);
  void pump(int i);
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
  if (depth.empty() || value.empty()) return;
  sd.depth = depth;
  char text[32];
  int v = std::atoi(value.c_str());
  if (kind == "mate") std::snprintf(text, sizeof text, "%sM%d", v > 0 ? "+" : "-", std::abs(v));
  else std::snprintf(text, sizeof text, "%+.2f", v / 100.0);
  sd.score = text;
}

// Takes every line that engine i has written so far and follows its state.
void Game::pump(int i) {
  std::string line;
  while (proc_[i].take_line(line)) {
    if (line.rfind("info", 0) == 0) read_info(side_[i], line);
    if (line.rfind("info", 0) == 0 && line.find(" pv ") == std::string::npos && line.find("string") == std::string::npos)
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
        r_.faults.push_back({i, Protocol, "bestmove while pondering, before ponderhit or stop"});
        sd.answer = line;
        sd.answered_early = true;
        sd.mode = Mode::Idle;
        break;
      case Mode::Idle:
        r_.faults.push_back({i, Protocol, "bestmove without a search: " + line});
        break;
    }
  }
}

Game::Wait Game::wait_answer(int i, Clock::time_point deadline) {
  EngineProcess* both[2] = {&proc_[0], &proc_[1]};
  while (true) {
    pump(0);
    pump(1);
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
    while (proc_[i].take_line(line)) {
      note(i, line, false);
      if (line.rfind(prefix, 0) == 0) return true;
    }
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
  if (!proc_[i].start_shell(s_.engines[i].command, process)) {
    lose(i, Crash, "could not start " + s_.engines[i].command);
    return false;
  }
  send(i, "uci");
  if (!wait_line(i, "uciok", std::chrono::seconds(10))) {
    lose_unanswered(i, proc_[i].output_closed() ? Wait::Closed : Wait::Timeout, "before uciok");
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
    lose_unanswered(i, proc_[i].output_closed() ? Wait::Closed : Wait::Timeout, "before readyok");
    return false;
  }
  return true;
}

std::string Game::position_command(const std::string& extra) const {
  std::string text = !s_.chess960 && opening_.fen == Position::StartFen ? "position startpos"
                                                                        : "position fen " + opening_.fen;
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
  r_.outcome = i == white_ ? Outcome::BlackWins : Outcome::WhiteWins;
  r_.ending = FaultNames[kind];
  r_.detail = std::string(FaultNames[kind]) + " by " + (i == white_ ? "White" : "Black") + ": " + detail;
}

void Game::lose_unanswered(int i, Wait how, const std::string& what) {
  if (how == Wait::Closed) {
    std::string err = proc_[i].error_text();
    if (err.size() > 300) err = err.substr(err.size() - 300);
    lose(i, Crash, proc_[i].exit_text() + " " + what + (err.empty() ? "" : "; stderr: " + err));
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
  lose(i, Hang, "no answer " + what);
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
    lose(i, TimeForfeit, detail);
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
      if (w == Wait::Timeout) r_.faults.push_back({i, Hang, "no bestmove after stop at the end of the game"});
      if (w == Wait::Closed) r_.faults.push_back({i, Crash, proc_[i].exit_text() + " at the end of the game"});
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (proc_[i].pid() <= 0 || proc_[i].output_closed()) continue;
    bool clean = proc_[i].quit(std::chrono::milliseconds(s_.hang_grace_ms));
    std::string how = proc_[i].exit_text();
    if (!clean) r_.faults.push_back({i, Hang, "did not exit after quit"});
    else if (how != "exit status 0") r_.faults.push_back({i, Crash, how + " after quit"});
  }
}

GameRecord Game::play() {
  r_.ending = "start failure";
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
    Outcome outcome;
    if (std::string end = rules_ending(pos_, outcome); !end.empty()) {
      r_.outcome = outcome;
      r_.ending = r_.detail = end;
      break;
    }
    if (r_.plies >= s_.max_plies) {
      r_.ending = "adjudicated draw";
      r_.detail = "adjudicated draw after " + std::to_string(r_.plies) + " plies";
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
      lose(mover, IllegalMove, "\"" + sd.answer + "\" in " + pos_.to_fen());
      break;
    }
    pos_.play_move(m, states_.emplace_back());
    r_.moves.push_back(best);
    char comment[64];
    std::snprintf(comment, sizeof comment, "%s%s%s %.3fs", sd.score.c_str(), sd.depth.empty() ? "" : "/",
                  sd.depth.c_str(), charged_ms / 1000);
    r_.move_comments.push_back(comment);
    ++r_.plies;

    if (s_.ponder && !ponder.empty() && rules_ending(pos_, outcome).empty()) {
      if (move_from_text(pos_, ponder) == NoMove) {
        r_.faults.push_back({mover, Protocol, "illegal ponder move " + ponder + " in " + pos_.to_fen()});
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

struct Tally {
  int wdl[3] = {};  // first engine's wins, draws, losses
  std::array<int, 5> pairs = {};
  std::map<int, int> pair_points;  // half points of the first engine in unfinished pairs, by pair
  std::map<int, int> pair_games;
  int faults[2][FaultKinds] = {};
  std::map<std::string, int> endings;
  int ponder_hits = 0, ponder_misses = 0;
  double least_clock_ms = 1e18;
  std::vector<double> stop_ms;
  int overruns[2] = {};
  int played = 0;
};

std::string elo_text(double elo) {
  if (std::isinf(elo)) return elo > 0 ? "+inf" : "-inf";
  char buf[32];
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

// The interval for the report: pentanomial over completed pairs when the
// match plays openings in pairs, else trinomial over games.
std::string interval_text(const Tally& t, bool paired) {
  int pairs = 0;
  for (int c : t.pairs) pairs += c;
  if (paired && pairs >= 2)
    return "Elo " + estimate_text(pentanomial_estimate(t.pairs)) + " (95%, pentanomial over " +
           std::to_string(pairs) + " pairs)";
  return "Elo " + estimate_text(trinomial_estimate(t.wdl[0], t.wdl[1], t.wdl[2])) + " (95%, trinomial over " +
         std::to_string(t.played) + " games)";
}

// ", LLR 1.23 [-2.94, 2.94]": the ratio so far and the bounds of the test.
std::string llr_text(const Tally& t, const Sprt& sprt) {
  char buf[96];
  std::snprintf(buf, sizeof buf, ", LLR %.2f [%.2f, %.2f]", sprt_llr(t.pairs, sprt.elo0, sprt.elo1), sprt.lower(),
                sprt.upper());
  return buf;
}

std::string fault_counts(const Tally& t, int i) {
  std::string text;
  for (int k = 0; k < FaultKinds; ++k)
    text += std::string(k ? ", " : "") + FaultNames[k] + (k == Protocol ? " faults " : k == Crash ? "es " : "s ") + std::to_string(t.faults[i][k]);
  return text;
}

void print_usage(std::ostream& os) {
  os << "usage: referee --first CMD --second CMD [--games N] [--tc BASE+INC] [--concurrency K]\n"
        "  [--nodes N] [--sprt ELO0 ELO1 [ALPHA BETA]] [--skip N]\n"
        "  [--openings FILE] [--seed N] [--ponder] [--chess960] [--option|--first-option|--second-option N=V]\n"
        "  [--pgn FILE] [--log FILE] [--max-plies N] [--hang-grace MS] [--time-margin MS]\n"
        "  [--referee-nice N]\n"
        "  [--progress N] [--debug-hangs] [--verbose]\n"
        "(the comment at the top of tools/referee/referee.cpp explains each flag)\n";
}

bool parse_arguments(int argc, char** argv, Settings& s) {
  std::string openings_file;
  bool seeded = false, games_given = false;
  std::uint64_t seed = 0;
  std::vector<std::string> both_options;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--ponder") { s.ponder = true; continue; }
    if (key == "--chess960") { s.chess960 = true; continue; }
    if (key == "--debug-hangs") { s.debug_hangs = true; continue; }
    if (key == "--verbose") { s.verbose = true; continue; }
    if (i + 1 >= argc) {
      std::cerr << "missing value for " << key << "\n";
      return false;
    }
    if (key == "--sprt") {
      // ELO0 ELO1, then ALPHA BETA only if both follow as numbers.
      auto number = [&](int at, double& v) {
        if (at >= argc) return false;
        char* end = nullptr;
        v = std::strtod(argv[at], &end);
        return end != argv[at] && !*end;
      };
      if (!number(i + 1, s.sprt.elo0) || !number(i + 2, s.sprt.elo1)) {
        std::cerr << "--sprt needs ELO0 ELO1 [ALPHA BETA]\n";
        return false;
      }
      i += 2;
      double alpha, beta;
      if (number(i + 1, alpha) && number(i + 2, beta)) {
        s.sprt.alpha = alpha;
        s.sprt.beta = beta;
        i += 2;
      }
      if (!(s.sprt.elo0 < s.sprt.elo1) || !(s.sprt.alpha > 0 && s.sprt.alpha < 0.5) ||
          !(s.sprt.beta > 0 && s.sprt.beta < 0.5)) {
        std::cerr << "--sprt needs ELO0 < ELO1 and error rates between 0 and 0.5\n";
        return false;
      }
      s.sprt_on = true;
      continue;
    }
    std::string value = argv[++i];
    if (key == "--first") s.engines[0].command = value;
    else if (key == "--second") s.engines[1].command = value;
    else if (key == "--first-name") s.engines[0].name = value;
    else if (key == "--second-name") s.engines[1].name = value;
    else if (key == "--first-option") s.engines[0].options.push_back(value);
    else if (key == "--second-option") s.engines[1].options.push_back(value);
    else if (key == "--option") both_options.push_back(value);
    else if (key == "--games") s.games = std::stoi(value), games_given = true;
    else if (key == "--skip") s.skip = std::max(0, std::stoi(value));
    else if (key == "--concurrency") s.concurrency = std::max(1, std::stoi(value));
    else if (key == "--pgn") s.pgn_path = value;
    else if (key == "--log") s.log_path = value;
    else if (key == "--openings") openings_file = value;
    else if (key == "--seed") { seeded = true; seed = std::stoull(value); }
    else if (key == "--first-side") s.first_always_white = value == "white";
    else if (key == "--nodes") s.nodes = std::stoll(value);
    else if (key == "--max-plies") s.max_plies = std::stoi(value);
    else if (key == "--hang-grace") s.hang_grace_ms = std::stoi(value);
    else if (key == "--time-margin") s.time_margin_ms = std::stoi(value);
    else if (key == "--referee-nice") s.referee_nice = std::stoi(value);
    else if (key == "--progress") s.progress_every = std::max(1, std::stoi(value));
    else if (key == "--tc") {
      std::size_t plus = value.find('+');
      s.base_ms = 1000 * std::stod(value.substr(0, plus));
      s.increment_ms = plus == std::string::npos ? 0 : 1000 * std::stod(value.substr(plus + 1));
    } else {
      std::cerr << "unknown argument " << key << "\n";
      return false;
    }
  }
  if (s.engines[0].command.empty() || s.engines[1].command.empty()) {
    print_usage(std::cerr);
    return false;
  }
  if (s.nodes > 0) s.ponder = false;
  if (s.sprt_on && s.first_always_white) {
    std::cerr << "--sprt counts game pairs, which --first-side white does not play\n";
    return false;
  }
  if (s.skip % 2 && !s.first_always_white) {
    std::cerr << "--skip must be even: the games of an opening are played as a pair\n";
    return false;
  }
  if (s.sprt_on && !games_given) s.games = 1000000;
  for (EngineSpec& e : s.engines) {
    e.options.insert(e.options.begin(), both_options.begin(), both_options.end());
    if (e.name.empty()) {
      e.name = e.command;
      for (const std::string& o : e.options) e.name += (&o == &e.options.front() ? " (" : ", ") + o;
      if (!e.options.empty()) e.name += ")";
    }
  }
  std::string error;
  if (!openings_file.empty()) {
    if (!load_openings(openings_file, s.chess960, s.openings, error)) {
      std::cerr << error << "\n";
      return false;
    }
  } else if (s.chess960) {
    for (int n = 0; n < 960; ++n) s.openings.push_back({chess960_fen(n), {}, "Chess960 #" + std::to_string(n)});
  } else {
    for (const char* line : BuiltinOpenings) {
      Opening o;
      parse_opening(std::string("moves ") + line, false, o, error);
      s.openings.push_back(o);
    }
  }
  if (seeded) shuffle_openings(s.openings, seed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();

  Settings s;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    print_usage(std::cout);
    return 0;
  }
  if (!parse_arguments(argc, argv, s)) return 2;
  const bool paired = !s.first_always_white;

  std::mutex report_lock;
  std::atomic<int> next{0};
  // Once the test has its answer no game starts; those under way still count.
  std::atomic<bool> decided{false};
  SprtResult verdict = SprtResult::Continue;
  int verdict_pairs = 0;
  double verdict_llr = 0;
  Tally t;
  std::ofstream pgn, log;
  if (!s.pgn_path.empty()) pgn.open(s.pgn_path);
  if (!s.log_path.empty()) log.open(s.log_path);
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

  s.engine_nice = getpriority(PRIO_PROCESS, 0);
  auto worker = [&] {
    // A game thread that waits for a processor makes its engines' moves look
    // slow; a higher priority for these mostly sleeping threads keeps the
    // clocks honest on a busy machine. Linux keeps nice values per thread.
    if (s.referee_nice != s.engine_nice &&
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), s.referee_nice) != 0)
      std::fprintf(stderr, "referee: cannot set nice %d for a game thread\n", s.referee_nice);
    for (int g; !decided && (g = next++) < s.games;) {
      g += s.skip;
      const int pair = s.first_always_white ? g : g / 2;
      const Opening& opening = s.openings[pair % s.openings.size()];
      const bool first_white = s.first_always_white || g % 2 == 0;
      Game game(s, opening, first_white);
      GameRecord r = game.play();

      std::lock_guard<std::mutex> lock(report_lock);
      const int half_points =
          r.outcome == Outcome::Draw ? 1 : ((r.outcome == Outcome::WhiteWins) == first_white ? 2 : 0);
      ++t.played;
      t.wdl[2 - half_points]++;
      bool just_decided = false;
      if (paired) {
        t.pair_points[pair] += half_points;
        if (++t.pair_games[pair] == 2) {
          t.pairs[t.pair_points[pair]]++;
          t.pair_points.erase(pair);
          t.pair_games.erase(pair);
          if (s.sprt_on && verdict == SprtResult::Continue) {
            verdict_llr = sprt_llr(t.pairs, s.sprt.elo0, s.sprt.elo1);
            verdict = s.sprt.decide(verdict_llr);
            if (verdict != SprtResult::Continue) {
              for (int c : t.pairs) verdict_pairs += c;
              decided = just_decided = true;
            }
          }
        }
      }
      for (const Fault& f : r.faults) t.faults[f.engine][f.kind]++;
      t.endings[r.ending]++;
      t.ponder_hits += r.ponder_hits;
      t.ponder_misses += r.ponder_misses;
      t.least_clock_ms = std::min(t.least_clock_ms, r.least_clock_ms);
      t.stop_ms.insert(t.stop_ms.end(), r.stop_ms.begin(), r.stop_ms.end());
      for (int i = 0; i < 2; ++i) t.overruns[i] += r.overruns[i];

      const char* result = r.outcome == Outcome::Draw ? "1/2-1/2" : r.outcome == Outcome::WhiteWins ? "1-0" : "0-1";
      if (s.verbose || !r.faults.empty())
        std::printf("game %d (%s, first engine %s): %s %s, %d plies\n", g + 1, opening.label.c_str(),
                    first_white ? "White" : "Black", result, r.detail.c_str(), r.plies);
      for (const Fault& f : r.faults)
        std::printf("  game %d: %s engine: %s: %s\n", g + 1, f.engine ? "second" : "first", FaultNames[f.kind],
                    f.detail.c_str());
      if (t.played % s.progress_every == 0 || t.played == s.games)
        std::printf("[%d/%d] +%d =%d -%d, %s%s; faults first: %d, second: %d\n", t.played, s.games, t.wdl[0], t.wdl[1],
                    t.wdl[2], interval_text(t, paired).c_str(), s.sprt_on ? llr_text(t, s.sprt).c_str() : "",
                    t.faults[0][0] + t.faults[0][1] + t.faults[0][2] + t.faults[0][3],
                    t.faults[1][0] + t.faults[1][1] + t.faults[1][2] + t.faults[1][3]);
      if (just_decided)
        std::printf("SPRT: %s accepted after %d pairs (LLR %.2f); the games under way finish\n",
                    verdict == SprtResult::AcceptH1 ? "H1" : "H0", verdict_pairs, verdict_llr);
      std::fflush(stdout);

      if (pgn) {
        PgnGame p;
        p.event = "referee";
        p.date = date;
        p.round = std::to_string(g + 1);
        p.white = s.engines[first_white ? 0 : 1].name;
        p.black = s.engines[first_white ? 1 : 0].name;
        p.result = result;
        p.fen = opening.fen;
        p.chess960 = s.chess960;
        p.uci_moves = opening.moves;
        p.uci_moves.insert(p.uci_moves.end(), r.moves.begin(), r.moves.end());
        p.move_comments.assign(opening.moves.size(), "");
        p.move_comments.insert(p.move_comments.end(), r.move_comments.begin(), r.move_comments.end());
        p.comment = r.detail;
        char tc[64];
        std::snprintf(tc, sizeof tc, "%g+%g", s.base_ms / 1000, s.increment_ms / 1000);
        p.tags = {{"TimeControl", tc},
                  {"Termination", r.ending},
                  {"PlyCount", std::to_string(p.uci_moves.size())},
                  {"Opening", opening.label}};
        pgn << pgn_text(p);
        pgn.flush();
      }
      if (log && !r.faults.empty()) {
        log << "=== game " << g + 1 << ", opening " << opening.label << " (" << opening.fen << "), first engine "
            << (first_white ? "White" : "Black") << ": " << result << " " << r.detail << "\n";
        for (const Fault& f : r.faults)
          log << "fault: " << (f.engine ? "second" : "first") << " engine: " << FaultNames[f.kind] << ": " << f.detail
              << "\n";
        for (const std::string& n : r.overrun_notes) log << "overrun within the margin: engine " << n << "\n";
        log << "moves:";
        for (const std::string& m : r.moves) log << " " << m;
        log << "\nlast lines (ms since the game began, >N sent to engine N, <N received):\n";
        for (const std::string& l : r.transcript) log << l << "\n";
        log.flush();
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < s.concurrency; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();

  double points = t.wdl[0] + 0.5 * t.wdl[1];
  std::printf("\nfirst engine: +%d =%d -%d, score %.1f/%d (%.1f%%)\n", t.wdl[0], t.wdl[1], t.wdl[2], points,
              t.played, t.played ? 100 * points / t.played : 50.0);
  std::printf("%s\n", interval_text(t, paired).c_str());
  if (paired) {
    std::printf("pairs by the first engine's points out of 2: 0: %d, 1/2: %d, 1: %d, 3/2: %d, 2: %d\n", t.pairs[0],
                t.pairs[1], t.pairs[2], t.pairs[3], t.pairs[4]);
    std::printf("per game: Elo %s (95%%, trinomial)\n",
                estimate_text(trinomial_estimate(t.wdl[0], t.wdl[1], t.wdl[2])).c_str());
  }
  if (s.sprt_on) {
    std::printf("SPRT elo0 %g elo1 %g (logistic), alpha %g, beta %g%s\n", s.sprt.elo0, s.sprt.elo1, s.sprt.alpha,
                s.sprt.beta, llr_text(t, s.sprt).c_str());
    if (verdict == SprtResult::Continue)
      std::printf("SPRT: no decision after %d games\n", t.played);
    else
      std::printf("SPRT: %s accepted after %d pairs (LLR %.2f)\n", verdict == SprtResult::AcceptH1 ? "H1" : "H0",
                  verdict_pairs, verdict_llr);
  }
  std::string endings;
  for (const auto& [name, count] : t.endings) endings += (endings.empty() ? "" : ", ") + name + " " + std::to_string(count);
  std::printf("endings: %s\n", endings.c_str());
  for (int i = 0; i < 2; ++i) std::printf("%s engine: %s\n", i ? "second" : "first", fault_counts(t, i).c_str());
  if (s.ponder) {
    std::sort(t.stop_ms.begin(), t.stop_ms.end());
    auto at = [&](double q) { return t.stop_ms.empty() ? 0.0 : t.stop_ms[std::size_t(q * (t.stop_ms.size() - 1))]; };
    std::printf("ponder: %d hits, %d misses; stop of a missed ponder search: median %.0f ms, 99%% %.0f ms, most %.0f ms\n",
                t.ponder_hits, t.ponder_misses, at(0.5), at(0.99), at(1.0));
  }
  if (s.time_margin_ms)
    std::printf("clocks below zero by at most the margin of %d ms: first engine %d times, second engine %d times\n",
                s.time_margin_ms, t.overruns[0], t.overruns[1]);
  if (t.least_clock_ms < 1e17) std::printf("least time left on a clock after a move: %.0f ms\n", t.least_clock_ms);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < Protocol; ++k)
      if (t.faults[i][k]) return 1;
  return 0;
}
