// libFuzzer target: a mutated table file (one of the real ones, chosen by the
// first input byte; the second picks WDL or DTZ) replaces its original among
// links to the real files, then positions of that material are probed. Any
// read outside a mapping, endless loop or crash is a finding.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/tables.h"
#include "positions/table_positions.h"
#include "tablebases/probe.h"

using namespace marvolt;

namespace {

std::string real_dir;
std::string fuzz_dir;
std::vector<std::string> names;              // sorted table names
std::vector<std::vector<std::string>> fens;  // positions to probe, per table
std::string last_fuzzed;                     // the file that currently holds fuzzed bytes

void quiet(const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  init_board_tables();
  const char* shared = std::getenv("MARVOLT_SHARED_DIR");
  real_dir = std::string(shared && *shared ? shared : MARVOLT_SHARED_DIR) + "/syzygy";
  for (const auto& file : std::filesystem::directory_iterator(real_dir))
    if (file.path().extension() == ".rtbw") names.push_back(file.path().stem().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::fprintf(stderr, "no tables in %s\n", real_dir.c_str());
    std::exit(1);
  }
  fuzz_dir = (std::filesystem::temp_directory_path() / ("marvolt_tb_fuzz_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(fuzz_dir);
  for (const std::string& name : names)
    for (const char* ext : {".rtbw", ".rtbz"})
      if (std::filesystem::exists(real_dir + "/" + name + ext) && !std::filesystem::exists(fuzz_dir + "/" + name + ext))
        std::filesystem::create_symlink(real_dir + "/" + name + ext, fuzz_dir + "/" + name + ext);
  std::mt19937_64 rng(1);
  for (const std::string& name : names) {
    std::vector<std::string>& list = fens.emplace_back();
    while (list.size() < 12) {
      PositionState st;
      Position pos;
      pos.set_from_fen(positions::random_fen(name, rng), false, &st, nullptr);
      const Color us = pos.side_to_move();
      if (!(pos.attackers_of(pos.king_square(opposite(us))) & pos.pieces(us))) list.push_back(pos.to_fen());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TablebaseRegistry tables;
  if (size < 2 + 16) return 0;
  const std::size_t table = data[0] % names.size();
  const bool dtz = data[1] & 1;
  // Keep the length the size check accepts: other lengths end the process by design.
  std::size_t length = size - 2;
  length -= (length + 64 - 16) % 64;

  tables.init("", quiet);  // unmap before the files change
  if (!last_fuzzed.empty()) {
    std::filesystem::remove(fuzz_dir + "/" + last_fuzzed);
    std::filesystem::create_symlink(real_dir + "/" + last_fuzzed, fuzz_dir + "/" + last_fuzzed);
  }
  last_fuzzed = names[table] + (dtz ? ".rtbz" : ".rtbw");
  std::filesystem::remove(fuzz_dir + "/" + last_fuzzed);
  {
    std::ofstream out(fuzz_dir + "/" + last_fuzzed, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data + 2), std::streamsize(length));
  }
  tables.init(fuzz_dir, quiet);
  for (const std::string& fen : fens[table]) {
    PositionState st;
    Position pos;
    pos.set_from_fen(fen, false, &st, nullptr);
    TbStatus status = Success;
    query_wdl(tables, pos, status);
    if (dtz) query_dtz(tables, pos, status);
  }
  return 0;
}
