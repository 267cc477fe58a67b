// A match referee: plays two UCI engines against each other with real
// clocks from a list of openings, each opening with both colours, checks
// every move with the engine's own board code, and reports results,
// illegal moves, time forfeits, crashes and hangs.
//
//   referee --first "build/marvolt" --second "/usr/games/toga2" --games 100 --tc 1+0.01 --concurrency 4
//           [--first-option Threads=4] [--second-option Hash=64] [--pgn games.pgn] [--openings file]
//           [--first-side white]
//
// An openings file holds one opening per line: either a FEN or "moves" followed by UCI moves from the start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/psqt.h"

using namespace marvolt;
using Clock = std::chrono::steady_clock;

namespace {

struct EngineSpec {
  std::string command;
  std::vector<std::string> options;  // "Name=Value"
};

// Openings as move lists from the start position, so that games stay
// within ordinary chess and the position command stays short.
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

class EngineProcess {
 public:
  bool start(const EngineSpec& engine) {
    int to_child[2], from_child[2];
    if (pipe(to_child) || pipe(from_child)) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      close(to_child[1]);
      close(from_child[0]);
      execl("/bin/sh", "sh", "-c", ("exec " + engine.command).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    return true;
  }

  ~EngineProcess() { stop(); }

  void stop() {
    if (pid_ <= 0) return;
    send("quit");
    close(in_);
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    pid_ = -1;
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) < 0) { /* the engine died; reading will notice */ }
  }

  // Next line, or false on end of output or when the deadline passes.
  bool read_line(std::string& line, Clock::time_point deadline, bool& timed_out) {
    timed_out = false;
    while (true) {
      std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buffer_.erase(0, nl + 1);
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        timed_out = true;
        return false;
      }
      pollfd pfd{out_, POLLIN, 0};
      int r = poll(&pfd, 1, int(std::min<long long>(left, 1000)));
      if (r < 0) return false;
      if (r == 0) continue;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, std::size_t(n));
    }
  }

  bool wait_for(const std::string& prefix, Clock::duration limit) {
    std::string line;
    bool timed_out;
    auto deadline = Clock::now() + limit;
    while (read_line(line, deadline, timed_out))
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

enum class Outcome { WhiteWins, BlackWins, Draw };

struct GameResult {
  Outcome outcome = Outcome::Draw;
  std::string reason;
  int plies = 0;
  bool illegal = false, forfeit = false, crash = false;
  int offender = -1;  // engine index that lost by a fault
  std::string moves;
};

struct Settings {
  EngineSpec engines[2];
  double base_seconds = 1.0, increment_seconds = 0.01;
  int games = 20;
  int concurrency = 1;
  std::string pgn_path;
  std::vector<std::string> openings;
  bool first_always_white = false;  // for won positions that one engine must convert
};

bool insufficient_material(const Position& pos) {
  if (pos.pieces(Pawn) || pos.pieces(Rook) || pos.pieces(Queen)) return false;
  return popcount(pos.pieces()) <= 3;
}

// Plays one game; engine index 0 has White when first_is_white.
GameResult play_game(const Settings& s, const std::string& opening, bool first_is_white) {
  GameResult result;
  EngineProcess engines[2];
  const int white = first_is_white ? 0 : 1;
  for (int i = 0; i < 2; ++i) {
    result.offender = i;
    if (!engines[i].start(s.engines[i])) {
      result.crash = true;
      result.reason = "could not start";
      return result;
    }
    engines[i].send("uci");
    if (!engines[i].wait_for("uciok", std::chrono::seconds(10))) {
      result.crash = true;
      result.outcome = (i == white) ? Outcome::BlackWins : Outcome::WhiteWins;
      result.reason = "no uciok";
      return result;
    }
    for (const std::string& opt : s.engines[i].options) {
      std::size_t eq = opt.find('=');
      engines[i].send("setoption name " + opt.substr(0, eq) + " value " + opt.substr(eq + 1));
    }
    engines[i].send("ucinewgame");
    engines[i].send("isready");
    if (!engines[i].wait_for("readyok", std::chrono::seconds(30))) {
      result.crash = true;
      result.outcome = (i == white) ? Outcome::BlackWins : Outcome::WhiteWins;
      result.reason = "no readyok";
      return result;
    }
  }
  result.offender = -1;

  std::deque<PositionState> states(1);
  Position pos;
  std::string start_fen = Position::StartFen, moves;
  std::istringstream os(opening);
  std::string word;
  if (opening.rfind("moves", 0) == 0) os >> word;
  if (opening.find('/') != std::string::npos) {
    start_fen = opening;
    os.str("");
  }
  pos.set_from_fen(start_fen, false, &states.back(), nullptr);
  while (os >> word) {
    Move m = move_from_text(pos, word);
    if (m == NoMove) break;
    pos.play_move(m, states.emplace_back());
    moves += (moves.empty() ? "" : " ") + word;
  }

  double clock_ms[2] = {s.base_seconds * 1000, s.base_seconds * 1000};  // by engine index
  const double inc_ms = s.increment_seconds * 1000;
  while (true) {
    LegalMoveList legal(pos);
    if (!legal.size()) {
      if (pos.checkers()) {
        result.outcome = pos.side_to_move() == White ? Outcome::BlackWins : Outcome::WhiteWins;
        result.reason = "checkmate";
      } else {
        result.reason = "stalemate";
      }
      break;
    }
    if (pos.halfmove_clock() >= 100) { result.reason = "fifty moves"; break; }
    if (pos.state()->repetition < 0) { result.reason = "threefold repetition"; break; }
    if (insufficient_material(pos)) { result.reason = "insufficient material"; break; }
    if (result.plies >= 500) { result.reason = "adjudicated: too long"; break; }

    int mover = (pos.side_to_move() == White) == (white == 0) ? 0 : 1;
    int wi = white, bi = 1 - white;
    std::ostringstream go;
    go << "go wtime " << std::llround(clock_ms[wi]) << " btime " << std::llround(clock_ms[bi]) << " winc "
       << std::llround(inc_ms) << " binc " << std::llround(inc_ms);
    engines[mover].send("position fen " + start_fen + (moves.empty() ? "" : " moves " + moves));
    auto started = Clock::now();
    engines[mover].send(go.str());

    // A generous grace period separates slow moves from hung engines.
    auto deadline = started + std::chrono::milliseconds(std::llround(clock_ms[mover]) + 5000);
    std::string line, best;
    bool timed_out = false;
    while (engines[mover].read_line(line, deadline, timed_out)) {
      if (line.rfind("bestmove", 0) == 0) {
        std::istringstream ls(line);
        ls >> word >> best;
        break;
      }
    }
    double used = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    Outcome loss = pos.side_to_move() == White ? Outcome::BlackWins : Outcome::WhiteWins;
    result.offender = mover;
    if (best.empty()) {
      result.crash = true;
      result.outcome = loss;
      result.reason = timed_out ? "hang" : "crash";
      break;
    }
    clock_ms[mover] -= used;
    if (clock_ms[mover] < 0) {
      result.forfeit = true;
      result.outcome = loss;
      result.reason = "time forfeit";
      break;
    }
    clock_ms[mover] += inc_ms;
    Move m = move_from_text(pos, best);
    if (m == NoMove) {
      result.illegal = true;
      result.outcome = loss;
      result.reason = "illegal move " + best;
      break;
    }
    result.offender = -1;
    pos.play_move(m, states.emplace_back());
    moves += (moves.empty() ? "" : " ") + best;
    ++result.plies;
  }
  result.moves = moves;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();

  Settings s;
  std::string openings_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--first") s.engines[0].command = value;
    else if (key == "--second") s.engines[1].command = value;
    else if (key == "--first-option") s.engines[0].options.push_back(value);
    else if (key == "--second-option") s.engines[1].options.push_back(value);
    else if (key == "--games") s.games = std::stoi(value);
    else if (key == "--concurrency") s.concurrency = std::max(1, std::stoi(value));
    else if (key == "--pgn") s.pgn_path = value;
    else if (key == "--openings") openings_file = value;
    else if (key == "--first-side") s.first_always_white = value == "white";
    else if (key == "--tc") {
      std::size_t plus = value.find('+');
      s.base_seconds = std::stod(value.substr(0, plus));
      s.increment_seconds = plus == std::string::npos ? 0 : std::stod(value.substr(plus + 1));
    } else {
      std::cerr << "unknown argument " << key << "\n";
      return 2;
    }
  }
  if (s.engines[0].command.empty() || s.engines[1].command.empty()) {
    std::cerr << "usage: referee --first CMD --second CMD [--games N] [--tc BASE+INC] [--concurrency K]\n";
    return 2;
  }
  if (!openings_file.empty()) {
    std::ifstream in(openings_file);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') s.openings.push_back(line);
  } else {
    s.openings.assign(std::begin(BuiltinOpenings), std::end(BuiltinOpenings));
  }

  std::mutex report_lock;
  std::atomic<int> next{0};
  int score[3] = {0, 0, 0};  // first engine's wins, draws, losses
  int illegal[2] = {}, forfeits[2] = {}, crashes[2] = {};
  std::ofstream pgn;
  if (!s.pgn_path.empty()) pgn.open(s.pgn_path);

  auto worker = [&] {
    for (int g; (g = next++) < s.games;) {
      // Each opening with both colours, or every opening once with the
      // first engine on the side that the opening's White stands for.
      const std::string& opening = s.openings[(s.first_always_white ? g : g / 2) % s.openings.size()];
      bool first_white = s.first_always_white || g % 2 == 0;
      GameResult r = play_game(s, opening, first_white);
      std::lock_guard<std::mutex> lock(report_lock);
      int first_points = r.outcome == Outcome::Draw ? 1 : ((r.outcome == Outcome::WhiteWins) == first_white ? 2 : 0);
      score[first_points == 2 ? 0 : first_points == 1 ? 1 : 2]++;
      if (r.offender >= 0) {
        illegal[r.offender] += r.illegal;
        forfeits[r.offender] += r.forfeit;
        crashes[r.offender] += r.crash;
      }
      const char* text = r.outcome == Outcome::Draw ? "1/2-1/2" : r.outcome == Outcome::WhiteWins ? "1-0" : "0-1";
      std::printf("game %d: %s (%s as White) %s, %d plies\n", g + 1, text, first_white ? "first" : "second",
                  r.reason.c_str(), r.plies);
      std::fflush(stdout);
      if (pgn) {
        pgn << "[Event \"referee\"]\n[Round \"" << g + 1 << "\"]\n[White \"" << s.engines[first_white ? 0 : 1].command
            << "\"]\n[Black \"" << s.engines[first_white ? 1 : 0].command << "\"]\n[Result \"" << text
            << "\"]\n[Termination \"" << r.reason << "\"]\n\n" << r.moves << " " << text << "\n\n";
        pgn.flush();
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < s.concurrency; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();

  int played = score[0] + score[1] + score[2];
  double points = score[0] + 0.5 * score[1];
  double fraction = played ? points / played : 0.5;
  double elo = fraction > 0 && fraction < 1 ? -400.0 * std::log10(1.0 / fraction - 1.0) : (fraction >= 1 ? 999 : -999);
  std::printf("\nfirst engine: +%d =%d -%d, score %.1f/%d (%.1f%%), Elo difference %+.0f\n", score[0], score[1],
              score[2], points, played, 100 * fraction, elo);
  for (int i = 0; i < 2; ++i)
    std::printf("%s engine: illegal moves %d, time forfeits %d, crashes or hangs %d\n", i ? "second" : "first",
                illegal[i], forfeits[i], crashes[i]);
  return illegal[0] || forfeits[0] || crashes[0] ? 1 : 0;
}
