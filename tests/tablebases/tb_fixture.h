// Shared set-up of the tablebase tests: the folder of the real Syzygy files
// and scratch folders built from them at test time.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/position.h"
#include "positions/table_positions.h"
#include "support.h"
#include "tablebases/probe.h"

namespace marvolt::test {

using positions::fen_from_board;
using positions::pieces_of;
using positions::random_fen;

inline std::string syzygy_dir() { return shared_dir() + "/syzygy"; }

inline bool have_syzygy() { return std::filesystem::exists(syzygy_dir() + "/KQvKR.rtbz"); }

#define REQUIRE_SYZYGY() \
  if (!marvolt::test::have_syzygy()) GTEST_SKIP() << "no Syzygy files in " << marvolt::test::syzygy_dir()

// The registry the tablebase tests probe, one for the test program.
inline TablebaseRegistry& tables() {
  static TablebaseRegistry registry;
  return registry;
}

// Registers the tables of a path list and returns what the registry printed.
inline std::string load_tables(const std::string& paths) {
  std::string printed;
  tables().init(paths, [&](const std::string& line) { printed += line; });
  return printed;
}

// A folder under /tmp removed with its contents at the end of the test.
class ScratchDir {
 public:
  // mkdtemp makes a fresh folder of its own: names built from seeds or
  // addresses repeat across concurrent test processes (the sanitizer's heap
  // hands out the same addresses in every run).
  explicit ScratchDir(const std::string& tag) {
    std::string name = (std::filesystem::temp_directory_path() / ("marvolt_tb_" + tag + "_XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder from " + name);
    path_ = name;
  }
  ~ScratchDir() {
    // The mapped files must be released before their folder goes.
    tables().init("", [](const std::string&) {});
    std::filesystem::remove_all(path_);
  }
  std::string path() const { return path_.string(); }
  void link(const std::string& name) const { std::filesystem::create_symlink(syzygy_dir() + "/" + name, path_ / name); }
  // A copy of a real file whose bytes the test may then change.
  std::vector<char> bytes_of(const std::string& name) const;
  void write(const std::string& name, const std::vector<char>& bytes) const;

 private:
  std::filesystem::path path_;
};

// A position set up from a FEN with its own state record.
struct TestPosition {
  PositionState st;
  Position pos;
  explicit TestPosition(const std::string& fen) { pos.set_from_fen(fen, false, &st, nullptr); }
};

inline WdlOutcome probe_wdl(Position& pos, TbStatus* status_out = nullptr) {
  TbStatus status = Success;
  WdlOutcome w = query_wdl(tables(), pos, status);
  if (status_out) *status_out = status;
  return w;
}

}  // namespace marvolt::test
