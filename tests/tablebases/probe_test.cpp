/*
 * Loads the tables from the shared data folder, checks the line that loading reports and prints
 * the display lines of six small positions. Nothing is expected of those lines, so for them the
 * test shows only that probing runs to its end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/position.h"
#include "support.h"
#include "tablebases/probe.h"

namespace marvolt {
namespace {

std::string syzygy_dir() { return test::shared_dir() + "/syzygy"; }

// One file stands for the whole set; the count of 35 is checked after loading.
bool have_tables() {
  std::FILE* f = std::fopen((syzygy_dir() + "/KQvK.rtbw").c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

TEST(TablebaseProbe, Smoke) {
  if (!have_tables()) GTEST_SKIP() << "no Syzygy files in " << syzygy_dir();
  std::string printed;
  tb_init(syzygy_dir(), [&](const std::string& s) { printed = s; });
  EXPECT_EQ(printed, "info string Found 35 tablebases");
  const char* fens[] = {"8/8/8/8/8/8/8/KQ5k w - - 0 1", "8/8/8/8/8/8/8/KQ5k b - - 0 1", "8/8/8/4k3/8/8/3P4/4K3 w - - 0 1",
                        "8/8/8/8/8/8/2k5/KR4r1 w - - 0 1", "8/8/8/3k4/8/8/1P1p4/4K3 w - - 0 1", "k7/8/8/8/8/8/8/KR5q w - - 0 1"};
  for (const char* fen : fens) {
    PositionState st;
    Position pos;
    pos.set_from_fen(fen, false, &st, nullptr);
    std::printf("%s%s\n", fen, tb_display_lines(pos).c_str());
  }
}

}  // namespace
}  // namespace marvolt
