// The start of the WebAssembly engine. In a page or under Node, standard
// input cannot be read without stopping the runtime's thread (which starts
// the search threads and passes output on), so UCI lines come from
// JavaScript through marvolt_post_line into the engine's command queue.
// Command-line arguments are run once, as by every other build.
//
// Without system threads (no shared memory) the command loop and the search
// share the one thread: waiting for a line, and a look at the queue during
// a search, hand the thread back to JavaScript (Asyncify) so that posted
// lines arrive; "stop", "ponderhit" and "isready" are answered during the
// search wherever they stand in the queue, "quit" stops the search, and
// every other line waits for its end.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "frontend/identity.h"
#include "frontend/startup.h"
#include "frontend/uci.h"
#include "platform/system.h"
#include "search/thread.h"

namespace {

// How often a search looks at the queue: each look costs a trip through
// JavaScript's event loop.
constexpr std::int64_t PollIntervalMs = 20;

// The page's engine: JavaScript reaches it through marvolt_post_line.
class PageEngine {
 public:
  PageEngine()
#if defined(MARVOLT_NO_SYSTEM_THREADS)
      : uci({}, [this](bool waiting) { poll_during_search(waiting); })
#endif
  {
  }

  marvolt::UciEngine uci;

 private:
  void poll_during_search(bool waiting);
  std::int64_t last_poll_ = 0;
};

PageEngine& page_engine() {
  static PageEngine engine;
  return engine;
}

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

void PageEngine::poll_during_search(bool waiting) {
  const std::int64_t now = marvolt::now_ms();
  if (!waiting && now - last_poll_ < PollIntervalMs) return;
  last_poll_ = now;
  emscripten_sleep(waiting ? PollIntervalMs : 0);
  // "quit" ends the search; the loop then reads the "quit" itself.
  if (uci.queue.holds("quit")) uci.execute_command("stop");
  marvolt::CommandQueue::Line line;
  while (uci.queue.take_first_of("stop ponderhit isready", line)) uci.take_line(line);
}

bool next_line(marvolt::CommandQueue& queue, marvolt::CommandQueue::Line& line) {
  while (!queue.try_next(line)) marvolt_wait_for_line();
  return true;
}

#else

void wake_command_loop() {}

void PageEngine::poll_during_search(bool) {}

bool next_line(marvolt::CommandQueue& queue, marvolt::CommandQueue::Line& line) { return queue.wait_next(line); }

#endif

}  // namespace

// One UCI line, without its line end; a trailing CR is dropped as the
// standard-input loop does.
extern "C" EMSCRIPTEN_KEEPALIVE void marvolt_post_line(const char* text) {
  std::string line = text ? text : "";
  if (!line.empty() && line.back() == '\r') line.pop_back();
  page_engine().uci.queue.push(std::move(line));
  wake_command_loop();
}

int main(int argc, char* argv[]) {
  if (argc > 1) return marvolt::run_engine(argc, argv);
  std::cout << marvolt::engine_identity(false) << std::endl;
  marvolt::UciEngine& uci = page_engine().uci;
  try {
    uci.start_up(argc > 0 ? argv[0] : nullptr);
  } catch (const marvolt::FatalError& error) {
    uci.end_fatally(error);
  }
  marvolt::CommandQueue::Line line;
  while (next_line(uci.queue, line) && uci.take_line(line)) {
  }
  const int status = uci.finish();
#if defined(MARVOLT_NO_SYSTEM_THREADS)
  // main has slept and been resumed, so its return value would reach
  // nobody, and the sleeps count as work still to do: the exit is forced.
  emscripten_force_exit(status);
#endif
  return status;
}
