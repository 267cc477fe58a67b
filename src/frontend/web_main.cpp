// The start of the WebAssembly engine. In a page or under Node, standard
// input cannot be read without stopping the runtime's thread (which starts
// the search threads and passes output on), so UCI lines come from
// JavaScript through marvolt_post_line into a queue that the command loop
// reads. Command-line arguments are run once, as by every other build.
//
// Without system threads (no shared memory) the command loop and the search
// share the one thread: waiting for a line, and a look at the queue during
// a search, hand the thread back to JavaScript (Asyncify) so that posted
// lines arrive; "stop", "ponderhit" and "isready" are answered during the
// search, every other line waits for its end.
#include <emscripten/emscripten.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "frontend/startup.h"
#include "frontend/uci.h"
#include "platform/output.h"
#include "platform/system.h"
#include "search/hooks.h"
#include "search/thread.h"

namespace {

std::mutex queue_mutex;
std::condition_variable queue_filled;
std::deque<std::string> queued_lines;

#if defined(MARVOLT_NO_SYSTEM_THREADS)

// Sleeps until marvolt_post_line wakes it, outside of the call that posted.
EM_JS(void, marvolt_wait_for_line, (), { Asyncify.handleSleep(function(wake) { Module["marvoltWake"] = wake; }); });

void wake_command_loop() {
  EM_ASM({
    var wake = Module["marvoltWake"];
    Module["marvoltWake"] = null;
    if (wake) setTimeout(wake, 0);
  });
}

std::string next_line() {
  while (queued_lines.empty()) marvolt_wait_for_line();
  std::string line = std::move(queued_lines.front());
  queued_lines.pop_front();
  return line;
}

marvolt::CommandSession* running_session = nullptr;

// How often a search looks at the queue: each look costs a trip through
// JavaScript's event loop.
constexpr std::int64_t PollIntervalMs = 20;

void poll_during_search(bool waiting) {
  static std::int64_t last = 0;
  const std::int64_t now = marvolt::now_ms();
  if (!waiting && now - last < PollIntervalMs) return;
  last = now;
  emscripten_sleep(waiting ? PollIntervalMs : 0);
  while (!queued_lines.empty()) {
    const std::string& line = queued_lines.front();
    const std::string word = line.substr(0, line.find(' '));
    if (word == "quit") {
      // Ends the search; the loop then reads the "quit" itself.
      marvolt::execute_command(*running_session, "stop");
      return;
    }
    if (word != "stop" && word != "ponderhit" && word != "isready") return;
    const std::string command = line;
    queued_lines.pop_front();
    marvolt::execute_command(*running_session, command);
  }
}

#else

void wake_command_loop() {}

std::string next_line() {
  std::unique_lock<std::mutex> lock(queue_mutex);
  queue_filled.wait(lock, [] { return !queued_lines.empty(); });
  std::string line = std::move(queued_lines.front());
  queued_lines.pop_front();
  return line;
}

#endif

}  // namespace

// One UCI line, without its line end; a trailing CR is dropped as the
// standard-input loop does.
extern "C" EMSCRIPTEN_KEEPALIVE void marvolt_post_line(const char* text) {
  std::string line = text ? text : "";
  if (!line.empty() && line.back() == '\r') line.pop_back();
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    queued_lines.push_back(std::move(line));
  }
  queue_filled.notify_one();
  wake_command_loop();
}

int main(int argc, char* argv[]) {
  if (argc > 1) return marvolt::run_engine(argc, argv);
  marvolt::start_up(argc > 0 ? argv[0] : nullptr);
  {
    marvolt::CommandSession session;
#if defined(MARVOLT_NO_SYSTEM_THREADS)
    running_session = &session;
    marvolt::search_hooks.poll_input = poll_during_search;
#endif
    while (marvolt::execute_command(session, next_line())) {
    }
  }
  marvolt::shut_down();
  const int status = marvolt::output_intact() ? 0 : 1;
#if defined(MARVOLT_NO_SYSTEM_THREADS)
  // main has slept and been resumed, so its return value would reach
  // nobody, and the sleeps count as work still to do: the exit is forced.
  emscripten_force_exit(status);
#endif
  return status;
}
