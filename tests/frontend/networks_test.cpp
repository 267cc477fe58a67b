// Engines of one process, each with the network of its own options: the
// built-in network, none ("Use NNUE" false) and a network file read by its
// path search at the same time, each as it searches alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eval/network/network_support.h"
#include "eval/network/parameters.h"
#include "frontend/uci.h"
#include "search/search_support.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;

// A started engine whose search lines are kept.
class CapturingEngine {
 public:
  CapturingEngine()
      : uci_([this](const std::string& line) {
          std::lock_guard lock(mutex_);
          text_ += line + "\n";
        }) {
    uci_.start_up(nullptr);
  }

  void set(const std::string& option, const std::string& value) {
    uci_.execute_command("setoption name " + option + " value " + value);
  }
  // The lines of one search of the position to the depth.
  std::vector<std::string> search(const std::string& fen, int depth) {
    uci_.execute_command("position fen " + fen);
    uci_.execute_command("go depth " + std::to_string(depth));
    uci_.engine.pool.wait_for_search_finished();
    std::lock_guard lock(mutex_);
    std::string text;
    text.swap(text_);
    return test::timeless_lines(text);
  }

 private:
  std::mutex mutex_;
  std::string text_;
  UciEngine uci_;
};

struct NetworkCase {
  const char* what;
  const char* use_nnue;
  std::string eval_file;
  std::string check_line;  // what the search prints first
};

TEST(EnginesOfOneProcess, EachSearchesWithItsOwnNetwork) {
  // The random test network, read by its path: a search with it differs
  // from one with the built-in network.
  const fs::path file = fs::temp_directory_path() / ("marvolt-networks-" + std::to_string(::getpid()) + ".nnue");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string& bytes = test::random_network_file();
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  const std::vector<NetworkCase> cases = {
      {"built-in", "true", DefaultNetworkName,
       "info string NNUE evaluation using " + std::string(DefaultNetworkName) + " enabled"},
      {"classical", "false", DefaultNetworkName, "info string classical evaluation enabled"},
      {"by path", "true", file.string(), "info string NNUE evaluation using " + file.string() + " enabled"},
  };
  const std::string fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8";
  constexpr int Depth = 10;
  auto set_up = [&](CapturingEngine& engine, const NetworkCase& c) {
    engine.set("Use NNUE", c.use_nnue);
    engine.set("EvalFile", c.eval_file);
  };

  std::vector<std::vector<std::string>> alone;
  for (const NetworkCase& c : cases) {
    CapturingEngine engine;
    set_up(engine, c);
    alone.push_back(engine.search(fen, Depth));
    ASSERT_GT(alone.back().size(), 2u) << c.what;
    EXPECT_EQ(alone.back().front(), c.check_line);
    EXPECT_EQ(alone.back().back().rfind("bestmove ", 0), 0u) << c.what;
  }
  // Three evaluations, three searches: lines alike after the check would
  // prove nothing.
  auto searched = [](const std::vector<std::string>& lines) {
    return std::vector<std::string>(lines.begin() + 1, lines.end());
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (std::size_t j = i + 1; j < cases.size(); ++j)
      EXPECT_NE(searched(alone[i]), searched(alone[j])) << cases[i].what << " / " << cases[j].what;

  std::vector<std::unique_ptr<CapturingEngine>> engines;
  for (const NetworkCase& c : cases) {
    engines.push_back(std::make_unique<CapturingEngine>());
    set_up(*engines.back(), c);
  }
  std::vector<std::vector<std::string>> together(cases.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cases.size(); ++i)
    threads.emplace_back([&, i] { together[i] = engines[i]->search(fen, Depth); });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(together[i], alone[i]) << cases[i].what;
  fs::remove(file);
}

}  // namespace
}  // namespace marvolt
