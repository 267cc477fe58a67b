#include "datagen/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include "datagen/game_rules.h"
#include "games/game_file.h"
#include "games/input_file.h"
#include "games/line_reader.h"
#include "games/output_file.h"

namespace marvolt::datagen {

namespace {

// What a worker sends for each game: this header, then `bytes` of lines.
struct FrameHeader {
  std::uint32_t bytes;
  std::uint32_t positions;
  std::uint32_t dropped;
};

volatile sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

bool parse_number(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || end == text || *end || text[0] == '-') return false;
  value = v;
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// One worker thread: its own engine plays games and sends each as a frame
// through its pipe, until the run stops or the pipe is closed. Its exit code
// says why it ended early (0: the run stopped it).
void run_worker(const Settings& s, const NetworkPtr& network, std::uint64_t seed, int out_fd,
                const std::atomic<bool>& stop, std::atomic<int>& exit_code) {
  try {
    std::unique_ptr<Engine> engine = start_search_thread(s.search, network);
    Xorshift64Star rng(seed | 1);
    while (!stop.load(std::memory_order_relaxed)) {
      GameRecord game = play_game(*engine, s.search, rng);
      std::string payload;
      if (!s.binary) payload = std::move(game.lines);
      else if (!game.dropped && !games::append_game(game.game, payload)) {
        exit_code = 3;  // a move the board refuses
        break;
      }
      FrameHeader h{std::uint32_t(payload.size()), std::uint32_t(game.positions), game.dropped};
      std::string frame(reinterpret_cast<const char*>(&h), sizeof h);
      frame += payload;
      if (!write_all(out_fd, frame.data(), frame.size())) break;  // the run has closed the pipe
    }
  } catch (const FatalError& error) {
    std::cerr << "datagen: " << error.what() << std::endl;
    exit_code = 1;
  }
  close(out_fd);
}

// A worker thread and the read end of its pipe.
struct Worker {
  std::thread thread;
  int fd = -1;
  std::string pending;
  std::atomic<int> exit_code{0};
};

std::string clock_text(double seconds) {
  long t = long(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  return buf;
}

// A run stopped in the middle of a write may leave the start of a game or
// of a line at the end of the file; appending after it would spoil the
// first game or line of this run (and, in a binary file, every later game),
// so it goes. Any other damage is refused, nothing cut away.
bool drop_cut_off_end(const std::string& path, int fd, struct stat& st, bool binary) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    std::cerr << "datagen: cannot read " << path << ": " << std::strerror(errno) << std::endl;
    return false;
  }
  const games::StreamEnd end = binary ? games::check_stream_end(in) : games::check_text_end(in);
  std::fclose(in);
  if (!end.damage.empty()) {
    std::cerr << "datagen: " << path << " is damaged at byte " << end.whole << " (" << end.damage
              << "); not appending to it" << std::endl;
    return false;
  }
  if (!end.cut_off) return true;
  if (ftruncate(fd, off_t(end.whole)) != 0 || fstat(fd, &st) != 0) {
    std::cerr << "datagen: cannot shorten " << path << ": " << std::strerror(errno) << std::endl;
    return false;
  }
  std::cerr << "datagen: dropped a cut-off " << (binary ? "game" : "line") << " of " << end.size - end.whole
            << " bytes at the end of " << path << std::endl;
  return true;
}

// The progress of the run, as the five-second lines and the last one say it.
struct Progress {
  using Clock = std::chrono::steady_clock;
  const Settings& s;
  const Clock::time_point start = Clock::now();
  std::uint64_t positions = 0, games = 0, dropped = 0;

  double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
  void report(const char* prefix) const {
    double el = std::max(seconds(), 1e-3);
    double rate = double(positions) / el;
    std::string left = "-";
    if (s.time_limit > 0) left = clock_text(std::max(0.0, s.time_limit - el));
    if (s.target_positions && rate > 0 && positions < s.target_positions)
      left = clock_text(
          std::min(double(s.target_positions - positions) / rate, s.time_limit > 0 ? s.time_limit - el : 1e12));
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%spositions %llu  pos/s %.1f (%.1f per worker)  games %llu (%llu dropped, "
                  "opening beyond %d cp)  elapsed %s  left %s",
                  prefix, (unsigned long long)positions, rate, rate / double(s.workers), (unsigned long long)games,
                  (unsigned long long)dropped, MaxOpeningScore, clock_text(el).c_str(), left.c_str());
    std::cerr << buf << std::endl;
  }
};

// The output opened for appending, its folder made, a cut-off game at the
// end of a binary file dropped; -1 after a message.
int open_output(const Settings& s, struct stat& st) {
  // The default folder, or one named on the command line, may not exist yet.
  if (std::filesystem::path folder = std::filesystem::path(s.output).parent_path(); !folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      std::cerr << "datagen: cannot create the folder " << folder.string() << ": " << error.message() << std::endl;
      return -1;
    }
  }
  int out_fd = open(s.output.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out_fd < 0 || fstat(out_fd, &st) != 0) {
    std::cerr << "datagen: cannot open " << s.output << ": " << std::strerror(errno) << std::endl;
    return -1;
  }
  if (st.st_size > 0 && !drop_cut_off_end(s.output, out_fd, st, s.binary)) return -1;
  return out_fd;
}

// Starts the worker threads, each on a pipe of its own; false after a message.
bool start_workers(const Settings& s, const NetworkPtr& network, std::uint64_t run_seed, std::deque<Worker>& workers,
                   const std::atomic<bool>& stop) {
  workers.resize(std::size_t(s.workers));
  for (std::size_t i = 0; i < workers.size(); ++i) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      std::cerr << "datagen: pipe: " << std::strerror(errno) << std::endl;
      return false;
    }
    workers[i].fd = fds[0];
    try {
      workers[i].thread = std::thread(run_worker, std::cref(s), std::cref(network), mix(run_seed + i), fds[1],
                                      std::cref(stop), std::ref(workers[i].exit_code));
    } catch (const std::system_error& error) {
      close(fds[1]);
      std::cerr << "datagen: cannot start worker " << i + 1 << ": " << error.what() << std::endl;
      return false;
    }
  }
  return true;
}

struct Failures {
  bool write = false, worker = false;
};

// Appends the workers' games to the output until the target, the time
// limit, a stop request, a failed write or the last worker's end.
Failures collect(const Settings& s, int out_fd, std::deque<Worker>& workers, Progress& progress) {
  Failures failed;
  auto last_report = Progress::Clock::now();
  std::size_t alive = workers.size();  // a lost worker leaves the others running
  while (alive && !stop_requested && !failed.write) {
    if (s.target_positions && progress.positions >= s.target_positions) break;
    if (s.time_limit > 0 && progress.seconds() >= s.time_limit) break;

    std::vector<pollfd> polls;
    for (const Worker& w : workers)
      if (w.fd >= 0) polls.push_back({w.fd, POLLIN, 0});
    if (poll(polls.data(), polls.size(), 500) > 0) {
      for (Worker& w : workers) {
        if (w.fd < 0) continue;
        auto it = std::find_if(polls.begin(), polls.end(), [&](const pollfd& p) { return p.fd == w.fd; });
        if (!(it->revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        ssize_t n = read(w.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          close(w.fd);
          w.fd = -1;
          w.thread.join();
          --alive;
          failed.worker = true;
          std::cerr << "datagen: a worker ended unexpectedly (status " << w.exit_code << ")" << std::endl;
          continue;
        }
        w.pending.append(buf, std::size_t(n));
        // Whole games only: each is one write, so the file never holds half a game.
        FrameHeader h;
        while (!failed.write && w.pending.size() >= sizeof h) {
          std::memcpy(&h, w.pending.data(), sizeof h);
          if (w.pending.size() < sizeof h + h.bytes) break;
          if (std::string error; !games::append_whole(out_fd, w.pending.data() + sizeof h, h.bytes, error)) {
            std::cerr << "datagen: writing " << s.output << ": " << error << "; it ends with the last whole game"
                      << std::endl;
            failed.write = true;
            break;
          }
          progress.positions += h.positions;
          h.dropped ? ++progress.dropped : ++progress.games;
          w.pending.erase(0, sizeof h + h.bytes);
        }
      }
    }
    if (std::chrono::duration<double>(Progress::Clock::now() - last_report).count() >= 5) {
      last_report = Progress::Clock::now();
      progress.report("datagen: ");
    }
  }
  return failed;
}

// A worker ends after its current game, whose write then fails on the
// closed pipe (SIGPIPE is ignored).
void stop_workers(std::deque<Worker>& workers, std::atomic<bool>& stop) {
  stop = true;
  for (Worker& w : workers)
    if (w.fd >= 0) close(w.fd);
  for (Worker& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace

void print_usage(std::ostream& os) {
  os << "usage: datagen [--output PATH] [--nodes N | --depth N] [--workers N] [--seed N]\n"
        "               [--positions N] [--time SECONDS] [--hash MB] [--nnue] [--eval-file PATH]\n"
        "               [--node-jitter PERCENT] [--chess960 PERCENT]\n"
        "Appends self-play positions \"FEN;score;result;bestmove\" to PATH (default\n"
        "data/selfplay.txt, its folder made if missing); runs until the position target or the time limit\n"
        "of this run, or until interrupted. Defaults: 5000 nodes per move, each move's limit\n"
        "drawn within 5% of it (--node-jitter), one worker per core this process may use\n"
        "(affinity mask, cgroup quota), Hash 16 per worker,\n"
        "classical evaluation (--nnue: the network's), no Chess960 games (--chess960: the\n"
        "share of games from Chess960 start positions, written with Shredder castling fields).\n"
        "A PATH ending in .mvg receives whole games in the binary form instead (dataconv\n"
        "turns them into text). A game whose first search scores beyond "
     << MaxOpeningScore
     << " cp (or a\n"
        "mate) is dropped, none of its positions kept: its opening was not balanced.\n";
}

std::string parse_arguments(const std::vector<std::string>& arguments, Settings& s) {
  const int argc = int(arguments.size());
  std::string problem;
  bool nodes_given = false, depth_given = false;
  for (int i = 0; i < argc; ++i) {
    const std::string& a = arguments[i];
    if (a == "--nnue") {
      s.search.use_network = true;
      continue;
    }
    if (i + 1 >= argc) return "missing value for " + a;
    const char* v = arguments[++i].c_str();
    problem = "bad argument: " + a + " " + v;
    std::uint64_t n = 0;
    if (a == "--output") s.output = v;
    else if (a == "--eval-file") s.search.eval_file = v, s.search.use_network = true;
    else if (a == "--time") {
      char* end = nullptr;
      s.time_limit = std::strtod(v, &end);
      if (end == v || *end || s.time_limit < 0) return problem;
    } else if (!parse_number(v, n)) return problem;
    else if (a == "--nodes") s.search.nodes = std::int64_t(n), nodes_given = true;
    else if (a == "--depth") s.search.depth = int(n), depth_given = true;
    else if (a == "--workers") s.workers = int(n);
    else if (a == "--seed") s.seed = n;
    else if (a == "--positions") s.target_positions = n;
    else if (a == "--hash") s.search.hash_mb = std::size_t(n);
    else if (a == "--node-jitter" && n <= 50) s.search.node_jitter = int(n);
    else if (a == "--chess960" && n <= 100) s.search.chess960_percent = int(n);
    else return problem;
  }
  if (depth_given && !nodes_given) s.search.nodes = 0;
  s.binary = games::has_suffix(s.output, ".mvg");
  if (s.workers >= 1 && s.workers <= 512 && s.search.hash_mb >= 1 && s.search.hash_mb <= 65536 &&
      (s.search.nodes > 0 || s.search.depth > 0) && s.search.depth < 240)
    return "";
  return "bad settings: 1 to 512 workers, --hash 1 to 65536, a node or depth limit, depth below 240";
}

int run(const Settings& s, const char* argument0) {
  NetworkPtr network;
  if (std::string error = prepare_engine(s.search, argument0, network); !error.empty()) {
    std::cerr << "datagen: " << error << std::endl;
    return 1;
  }
  struct stat st {};
  const int out_fd = open_output(s, st);
  if (out_fd < 0) return 1;
  // A continuation of an earlier run into the same file plays other games.
  const std::uint64_t run_seed = mix(s.seed ^ mix(std::uint64_t(st.st_size)));

  struct sigaction sa {};
  sa.sa_handler = request_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);  // a file size limit fails the write, as a full disk does

  std::deque<Worker> workers;
  std::atomic<bool> stop{false};
  if (!start_workers(s, network, run_seed, workers, stop)) {
    stop_workers(workers, stop);
    return 1;
  }

  std::cerr << "datagen: " << s.workers << " workers, "
            << (s.search.nodes ? std::to_string(s.search.nodes) + " nodes" : "")
            << (s.search.nodes && s.search.depth ? ", " : "")
            << (s.search.depth ? "depth " + std::to_string(s.search.depth) : "") << " per move, "
            << (s.search.use_network ? "network" : "classical") << " evaluation, "
            << (s.search.chess960_percent ? std::to_string(s.search.chess960_percent) + "% Chess960 games, " : "")
            << "appending to " << s.output << " (" << st.st_size << " bytes so far)" << std::endl;

  Progress progress{s};
  const Failures failed = collect(s, out_fd, workers, progress);
  stop_workers(workers, stop);
  progress.report("datagen: done: ");
  close(out_fd);
  // A worker that died is a failure even when the others finished the run.
  return failed.worker || failed.write ? 1 : 0;
}

}  // namespace marvolt::datagen
