// The start of the WebAssembly engine. In a page or under Node, standard
// input cannot be read without stopping the runtime's thread (which starts
// the search threads and passes output on), so UCI lines come from
// JavaScript through marvolt_post_line into a queue that the command loop
// reads. Command-line arguments are run once, as by every other build.
#include <emscripten/emscripten.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "frontend/output.h"
#include "frontend/startup.h"
#include "frontend/uci.h"

namespace {

std::mutex queue_mutex;
std::condition_variable queue_filled;
std::deque<std::string> queued_lines;

std::string next_line() {
  std::unique_lock<std::mutex> lock(queue_mutex);
  queue_filled.wait(lock, [] { return !queued_lines.empty(); });
  std::string line = std::move(queued_lines.front());
  queued_lines.pop_front();
  return line;
}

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
}

int main(int argc, char* argv[]) {
  if (argc > 1) return marvolt::run_engine(argc, argv);
  marvolt::start_up(argc > 0 ? argv[0] : nullptr);
  {
    marvolt::CommandSession session;
    while (marvolt::execute_command(session, next_line())) {
    }
  }
  marvolt::shut_down();
  return marvolt::output_intact() ? 0 : 1;
}
