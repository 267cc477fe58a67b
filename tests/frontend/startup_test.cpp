// The engine as start-up assembles it: option handlers that replace what a
// running search reads.
#include <gtest/gtest.h>

#include <mutex>

#include "capture.h"
#include "eval/network/parameters.h"
#include "frontend/options.h"
#include "frontend/startup.h"
#include "frontend/uci.h"
#include "search/thread.h"

namespace marvolt {
namespace {

bool main_thread_searching() {
  MainThread* main = thread_pool.main();
  std::lock_guard<std::mutex> lock(main->mutex);
  return main->searching;
}

// Found by ThreadSanitizer (tests/sessions/threads.uci): "Use NNUE" sent
// right after a bestmove wrote the network flag with nothing ordering it
// after the search's last reads; sent during a search, the network and the
// tablebase files changed under it. Each change now waits for the search.
TEST(StartUp, NetworkAndTablebaseChangesWaitForTheSearch) {
  test::CapturedOutput out;
  start_up(nullptr);
  CommandSession session;
  for (const std::string& change : {std::string("setoption name Use NNUE value false"),
                                    std::string("setoption name Use NNUE value true"),
                                    "setoption name EvalFile value " + std::string(DefaultNetworkName),
                                    std::string("setoption name SyzygyPath value /nonexistent")}) {
    execute_command(session, "go nodes 100000");
    execute_command(session, change);
    EXPECT_FALSE(main_thread_searching()) << change;
  }
  execute_command(session, "stop");
  shut_down();
  uci_options = OptionRegistry();
}

}  // namespace
}  // namespace marvolt
