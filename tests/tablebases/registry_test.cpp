// Registration from path lists, lazy mapping, missing and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fatal_error.h"
#include "tablebases/registry.h"
#include "tb_fixture.h"

namespace marvolt {
namespace {

using test::ScratchDir;
using test::TestPosition;

constexpr const char* KqkWhiteWins = "8/8/8/8/8/8/1Q6/K6k w - - 0 1";

TEST(TablebaseRegistry, LooksForEveryCombinationOnce) {
  std::set<std::string> names;
  int count = 0;
  tb::for_each_combination([&](const std::string& n) {
    names.insert(n);
    ++count;
  });
  EXPECT_EQ(count, 1511);
  EXPECT_EQ(names.size(), 1511u);
  EXPECT_TRUE(names.count("KQRvKR") && names.count("KPvK") && names.count("KRRvKBB") && names.count("KNPPvKP"));
  EXPECT_FALSE(names.count("KRvKQ"));  // the stronger side comes first
}

TEST(TablebaseRegistry, RegistersTheRealFilesAndUnloadsOnEmptyValues) {
  REQUIRE_SYZYGY();
  EXPECT_EQ(test::load_tables(test::syzygy_dir()), "info string Found 35 tablebases");
  EXPECT_EQ(test::tables().max_pieces(), 4);
  EXPECT_EQ(test::tables().registered_count(), 35);
  for (const char* empty : {"<empty>", ""}) {
    ASSERT_EQ(test::load_tables(test::syzygy_dir()), "info string Found 35 tablebases");
    EXPECT_EQ(test::load_tables(empty), "") << '"' << empty << '"';
    EXPECT_EQ(test::tables().max_pieces(), 0);
    TestPosition t(KqkWhiteWins);
    TbStatus status;
    test::probe_wdl(t.pos, &status);
    EXPECT_EQ(status, Failed);
  }
}

TEST(TablebaseRegistry, SingleWdlFileRegistersOneTableAndDtzProbesFail) {
  REQUIRE_SYZYGY();
  ScratchDir dir("single");
  dir.link("KQvK.rtbw");
  EXPECT_EQ(test::load_tables(dir.path()), "info string Found 1 tablebases");
  EXPECT_EQ(test::tables().max_pieces(), 3);
  TestPosition t(KqkWhiteWins);
  TbStatus status;
  EXPECT_EQ(test::probe_wdl(t.pos, &status), Win);
  EXPECT_EQ(status, Success);
  TbStatus dtz_status = Success;
  EXPECT_EQ(query_dtz(test::tables(), t.pos, dtz_status), 0);
  EXPECT_EQ(dtz_status, Failed);
  EXPECT_EQ(t.pos.to_fen(), KqkWhiteWins);  // probes restore the position
}

TEST(TablebaseRegistry, FirstFolderOfThePathListWins) {
  REQUIRE_SYZYGY();
  // Folder A holds a KQvK table with a broken magic; the real files follow.
  ScratchDir a("first");
  std::vector<char> bytes = a.bytes_of("KQvK.rtbw");
  bytes[0] ^= 0x55;
  a.write("KQvK.rtbw", bytes);

  EXPECT_EQ(test::load_tables(a.path() + ":" + test::syzygy_dir()), "info string Found 35 tablebases");
  TestPosition t(KqkWhiteWins);
  TbStatus status;
  testing::internal::CaptureStderr();
  test::probe_wdl(t.pos, &status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table in file " + a.path() + "/KQvK.rtbw\n");
  EXPECT_EQ(status, Failed);

  EXPECT_EQ(test::load_tables(test::syzygy_dir() + ":" + a.path()), "info string Found 35 tablebases");
  EXPECT_EQ(test::probe_wdl(t.pos, &status), Win);
  EXPECT_EQ(status, Success);
}

// A folder is no table, even under a table's name; before, it registered
// and the first probe ended the engine with "Corrupt tablebase file". A NUL
// byte cuts a path short for the system, here at the scratch folder itself
// (the command fuzzer's finding).
TEST(TablebaseRegistry, OnlyRegularFilesAreTables) {
  ScratchDir dir("folders");
  std::filesystem::create_directory(dir.path() + "/KQvK.rtbw");
  for (const std::string& paths : {dir.path(), dir.path() + std::string(1, '\0') + "/elsewhere"}) {
    EXPECT_EQ(test::load_tables(paths), "info string Found 0 tablebases");
    TestPosition t(KqkWhiteWins);
    TbStatus status = Success;
    test::probe_wdl(t.pos, &status);
    EXPECT_EQ(status, Failed);
  }
}

TEST(TablebaseRegistry, ColourReversedMaterialFindsTheTableOfTheStrongerSide) {
  REQUIRE_SYZYGY();
  ScratchDir dir("reversed");
  // With the endings that captures lead to, for the distance's look-ahead.
  for (const char* name : {"KQvKR", "KQvK", "KRvK"}) {
    dir.link(std::string(name) + ".rtbw");
    dir.link(std::string(name) + ".rtbz");
  }
  ASSERT_EQ(test::load_tables(dir.path()), "info string Found 3 tablebases");
  // White has king and rook, black king and queen; no capture is possible.
  TestPosition t("1k6/8/8/8/8/8/5q2/K2R4 w - - 0 1");
  TbStatus status;
  const WdlOutcome w = test::probe_wdl(t.pos, &status);
  EXPECT_EQ(status, Success);
  TbStatus dtz_status = Success;
  const int dtz = query_dtz(test::tables(), t.pos, dtz_status);
  EXPECT_NE(dtz_status, Failed);

  ASSERT_EQ(test::load_tables(test::syzygy_dir()), "info string Found 35 tablebases");
  TbStatus full_status = Success;
  EXPECT_EQ(query_wdl(test::tables(), t.pos, full_status), w);
  EXPECT_EQ(query_dtz(test::tables(), t.pos, full_status), dtz);
}

// Damaged files: the checks of the mapping and of every header field.
class DamagedTable : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_syzygy()) GTEST_SKIP() << "no Syzygy files in " << test::syzygy_dir();
  }

  // Probes KQvKR from a folder holding the given WDL bytes (and the real DTZ
  // file); returns the standard error output and the status.
  std::string probe_with(const std::vector<char>& wdl, TbStatus& status, int probes = 1) {
    dir_.write("KQvKR.rtbw", wdl);
    test::load_tables(dir_.path());
    testing::internal::CaptureStderr();
    for (int i = 0; i < probes; ++i) {
      TestPosition t(Fen);
      test::probe_wdl(t.pos, &status);
    }
    return testing::internal::GetCapturedStderr();
  }

  static constexpr const char* Fen = "1k6/8/8/8/8/8/5q2/K2R4 w - - 0 1";
  ScratchDir dir_{"damaged"};
};

TEST_F(DamagedTable, WrongMagicIsReportedOnceAndTheTableFails) {
  std::vector<char> bytes = dir_.bytes_of("KQvKR.rtbw");
  bytes[3] = 0;
  TbStatus status;
  EXPECT_EQ(probe_with(bytes, status, 3), "Corrupted table in file " + dir_.path() + "/KQvKR.rtbw\n");
  EXPECT_EQ(status, Failed);
}

TEST_F(DamagedTable, TruncatedFilesAreRejected) {
  const std::vector<char> full = dir_.bytes_of("KQvKR.rtbw");
  ASSERT_EQ(full.size() % 64, 16u);
  // Each length keeps the remainder 16 modulo 64 that the size check accepts.
  for (std::size_t size : {std::size_t(16), std::size_t(80), full.size() / 2 / 64 * 64 + 16, full.size() - 64}) {
    std::vector<char> bytes(full.begin(), full.begin() + std::ptrdiff_t(size));
    TbStatus status;
    EXPECT_EQ(probe_with(bytes, status), "Corrupted table in file " + dir_.path() + "/KQvKR.rtbw\n") << size;
    EXPECT_EQ(status, Failed) << size;
  }
}

TEST_F(DamagedTable, HeaderFieldsThatDoNotFitAreRejected) {
  const std::vector<char> full = dir_.bytes_of("KQvKR.rtbw");
  // KQvKR: magic, flags, order byte and 4 piece bytes, then the first header
  // from offset 10: flags, block exponent, span exponent, padding, block
  // count (4 bytes), longest and shortest code length.
  struct Case {
    std::size_t offset;
    unsigned char value;
    const char* what;
  } cases[] = {
      {5, 0x0F, "leading group out of range"},   {6, 0x0D, "piece not in the combination"},
      {11, 60, "block size beyond the file"},    {12, 63, "huge span"},
      {17, 0x7F, "block count beyond the file"}, {18, 200, "longest code too long"},
      {19, 0, "shortest code of zero bits"},
  };
  for (const Case& c : cases) {
    std::vector<char> bytes = full;
    bytes[c.offset] = char(c.value);
    TbStatus status;
    EXPECT_EQ(probe_with(bytes, status), "Corrupted table in file " + dir_.path() + "/KQvKR.rtbw\n") << c.what;
    EXPECT_EQ(status, Failed) << c.what;
  }
}

TEST_F(DamagedTable, SymmetricPawnTableMustStoreTheFirstSide) {
  // KPvKP: magic, flags, four files of two order bytes and four pieces, then
  // the DTZ header of file a at offset 30.
  std::vector<char> bytes = dir_.bytes_of("KPvKP.rtbz");
  ASSERT_EQ(bytes[30] & 0x81, 0);
  bytes[30] |= 0x01;
  for (const auto& file : std::filesystem::directory_iterator(test::syzygy_dir()))
    if (file.path().filename() != "KPvKP.rtbz") dir_.link(file.path().filename().string());
  dir_.write("KPvKP.rtbz", bytes);
  // A decided position, leading pawn on the a-file, whose distance comes from
  // the table: no pawn move or capture settles it.
  test::load_tables(test::syzygy_dir());
  std::string fen;
  for (Square wk = SqA1; wk <= SqH8 && fen.empty(); ++wk)
    for (Square bk = SqA1; bk <= SqH8 && fen.empty(); ++bk) {
      if (wk == bk || distance(wk, bk) <= 1 || wk == SqA4 || bk == SqA4 || wk == SqH5 || bk == SqH5) continue;
      char row[64];
      for (Square s = 0; s < 64; ++s) row[s] = s == wk ? 'K' : s == bk ? 'k' : s == SqA4 ? 'P' : s == SqH5 ? 'p' : '1';
      std::string text;
      for (int r = 7; r >= 0; --r) text += std::string(row + 8 * r, 8) + (r ? "/" : " w - - 0 1");
      TestPosition c(text);
      if (c.pos.attackers_of(bk) & c.pos.pieces(White)) continue;
      TbStatus s = Success;
      if (query_dtz(test::tables(), c.pos, s) != 0 && (s == Success || s == OpponentSide)) fen = text;
    }
  ASSERT_FALSE(fen.empty());
  test::load_tables(dir_.path());
  TestPosition t(fen);
  TbStatus status = Success;
  testing::internal::CaptureStderr();
  query_dtz(test::tables(), t.pos, status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table in file " + dir_.path() + "/KPvKP.rtbz\n");
  EXPECT_EQ(status, Failed);
}

TEST_F(DamagedTable, DamagedCompressedDataNeverReadsOutsideTheFile) {
  std::vector<char> bytes = dir_.bytes_of("KQvKR.rtbw");
  std::mt19937_64 rng(3);
  // Leave the headers alone and scramble the sparse index, block runs and blocks.
  for (int i = 0; i < 2000; ++i) bytes[64 + rng() % (bytes.size() - 64)] = char(rng());
  dir_.write("KQvKR.rtbw", bytes);
  test::load_tables(dir_.path());
  // Wrong answers are possible; reads outside the mapping are not (checked
  // by the sanitizer builds).
  for (int n = 0; n < 500; ++n) {
    std::string fen = "8/8/8/8/8/8/8/8 w - - 0 1";
    Square k1 = Square(rng() % 64), k2, q, r;
    do k2 = Square(rng() % 64);
    while (distance(k1, k2) <= 1);
    do q = Square(rng() % 64);
    while (q == k1 || q == k2);
    do r = Square(rng() % 64);
    while (r == k1 || r == k2 || r == q);
    char board[64] = {};
    board[k1] = 'K', board[k2] = 'k', board[q] = 'Q', board[r] = 'r';
    fen.clear();
    for (int rank = 7; rank >= 0; --rank) {
      for (int f = 0; f < 8; ++f) fen += board[rank * 8 + f] ? board[rank * 8 + f] : '1';
      if (rank) fen += '/';
    }
    TestPosition t(fen + " w - - 0 1");
    if (t.pos.attackers_of(t.pos.king_square(Black)) & t.pos.pieces(White)) continue;
    TbStatus status = Success;
    const int v = query_wdl(test::tables(), t.pos, status);
    EXPECT_TRUE(v >= Loss && v <= Win);
  }
}

// The probe raises the condition that ends the engine; the engine ends it.
TEST_F(DamagedTable, SizeNotSixteenModuloSixtyFourEndsTheEngine) {
  std::vector<char> bytes = dir_.bytes_of("KQvKR.rtbw");
  bytes.resize(1000000, 0);
  dir_.write("KQvKR.rtbw", bytes);
  test::load_tables(dir_.path());
  TestPosition t(Fen);
  try {
    test::probe_wdl(t.pos);
    ADD_FAILURE() << "the probe went on";
  } catch (const FatalError& error) {
    EXPECT_EQ(std::string(error.what()), "Corrupt tablebase file " + dir_.path() + "/KQvKR.rtbw");
    EXPECT_TRUE(error.to_standard_error);
  }
}

}  // namespace
}  // namespace marvolt

namespace marvolt {
namespace {

// Several threads probing tables that are not mapped yet map each file once
// and all see the same values as a later probe on one thread.
TEST(TablebaseRegistry, ConcurrentFirstProbesAgree) {
  REQUIRE_SYZYGY();
  ASSERT_EQ(test::load_tables(test::syzygy_dir()), "info string Found 35 tablebases");
  const std::vector<std::string> fens = {"8/8/8/3R4/8/2K2n2/k7/8 w - - 0 1",  "8/8/3k4/8/8/2r5/8/1QK5 w - - 0 1",
                                         "8/8/8/4k3/8/8/3PP3/4K3 w - - 0 1",  "8/8/8/8/8/8/1Q6/K6k b - - 0 1",
                                         "8/8/8/3k4/8/8/1P1p4/4K3 w - - 0 1", "8/2b5/8/3k4/8/8/1P6/4K3 b - - 0 1",
                                         "8/8/2n5/4k3/8/2N5/8/4K3 w - - 0 1", "8/8/8/3k4/8/2BN4/8/4K3 b - - 0 1"};
  constexpr int Threads = 4;
  std::vector<std::vector<int>> seen(Threads);
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i)
    threads.emplace_back([&, i] {
      for (const std::string& fen : fens) {
        TestPosition t(fen);
        TbStatus status = Success;
        seen[i].push_back(query_wdl(test::tables(), t.pos, status) * 10 + status);
        seen[i].push_back(query_dtz(test::tables(), t.pos, status) * 10 + status);
      }
    });
  for (std::thread& t : threads) t.join();
  std::vector<int> reference;
  for (const std::string& fen : fens) {
    TestPosition t(fen);
    TbStatus status = Success;
    reference.push_back(query_wdl(test::tables(), t.pos, status) * 10 + status);
    reference.push_back(query_dtz(test::tables(), t.pos, status) * 10 + status);
  }
  for (int i = 0; i < Threads; ++i) EXPECT_EQ(seen[i], reference) << "thread " << i;
}

}  // namespace
}  // namespace marvolt
