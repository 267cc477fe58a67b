// Reading parameter files, the places a network is looked for, the embedded
// default network and the check before a search.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "eval/network/loader.h"
#include "network_support.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;

// Checks the network loader by building parameter files in memory or on disk and telling from the
// contents which network came back. Two networks with different parameters act as markers, the
// embedded default and a random one, and is_embedded_network and test::is_random_network tell them
// apart. The reading tests pass bytes through an in-memory stream, while NetworkPlacesTest puts
// files in two folders and goes through load_network. Comparing the returned pointers shows when a
// loaded network was reused rather than read again.
std::string embedded_bytes() {
  EmbeddedNetwork net = embedded_network();
  return std::string(reinterpret_cast<const char*>(net.data), net.size);
}

// Whether the network holds the embedded default one's parameters.
bool is_embedded_network(const Network* net) {
  if (!net) return false;
  const TransformerParameters& tp = net->transformer();
  // The parameters start after three 4-byte header fields, the description and a 4-byte hash. With
  // the 177-character description that is offset 193.
  const std::size_t biases = 16 + std::string_view(ArchitectureDescription).size();
  // Compares two samples, the biases and row 1000 of the weights. The row lies past 512 bytes of
  // biases and 1000 rows of 2 * TransformedSize bytes. File bytes are matched against memory
  // directly, which relies on a little-endian host.
  return std::memcmp(embedded_network().data + biases, tp.biases, sizeof(tp.biases)) == 0 &&
         std::memcmp(embedded_network().data + biases + 512 + 2 * TransformedSize * 1000, tp.weights[1000],
                     sizeof(tp.weights[1000])) == 0;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Overwrites four existing bytes, lowest first, so the string must already reach offset + 4. For
// example 5000, which is 0x1388, becomes 88 13 00 00.
void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

TEST(EmbeddedNetwork, HasTheDefaultSizeAndReadsThroughAStream) {
  EmbeddedNetwork net = embedded_network();
  // Asserted rather than expected, because the comparisons below read from the start of the data
  // without checking its size.
  ASSERT_EQ(net.size, DefaultNetworkSize);
  // The last four of these bytes are the description length, B1 00 00 00 or 177, which is the
  // count used on the next line. The explicit 12 is needed because the literal contains zero
  // bytes.
  EXPECT_EQ(std::memcmp(net.data, "\x16\x2F\xF3\x7A\xEE\xA6\x5A\x3E\xB1\x00\x00\x00", 12), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(net.data) + 12, 177), ArchitectureDescription);
  const NetworkPtr read = test::read_bytes(embedded_bytes(), "copy.nnue");
  EXPECT_TRUE(is_embedded_network(read.get()));
  EXPECT_EQ(read->name(), "copy.nnue");
}

TEST(EmbeddedNetwork, IsReadOncePerProcessAndShared) {
  const NetworkPtr builtin = builtin_network();
  ASSERT_TRUE(is_embedded_network(builtin.get()));
  EXPECT_EQ(builtin->name(), DefaultNetworkName);
  // Compares pointers, so a second copy with equal parameters would fail here.
  EXPECT_EQ(builtin_network(), builtin);
  EXPECT_EQ(load_network(DefaultNetworkName, "/nonexistent/"), builtin);
}

TEST(ReadNetwork, ReadsEveryFieldInFileOrder) {
  // Both parameter blocks go on the heap, as the weights alone take more than half a megabyte.
  auto tp = std::make_unique<TransformerParameters>();
  auto lp = std::make_unique<LayerParameters>();
  test::fill_random_parameters(99, *tp, *lp);
  const NetworkPtr net = test::read_bytes(test::network_bytes(*tp, *lp));
  ASSERT_TRUE(net);
  const TransformerParameters& rt = net->transformer();
  const LayerParameters& rl = net->layers();
  EXPECT_EQ(std::memcmp(rt.biases, tp->biases, sizeof(tp->biases)), 0);
  EXPECT_EQ(std::memcmp(rt.weights, tp->weights, sizeof(tp->weights)), 0);
  EXPECT_EQ(std::memcmp(rl.hidden1_biases, lp->hidden1_biases, sizeof(lp->hidden1_biases)), 0);
  EXPECT_EQ(std::memcmp(rl.hidden1_weights, lp->hidden1_weights, sizeof(lp->hidden1_weights)), 0);
  EXPECT_EQ(std::memcmp(rl.hidden2_biases, lp->hidden2_biases, sizeof(lp->hidden2_biases)), 0);
  EXPECT_EQ(std::memcmp(rl.hidden2_weights, lp->hidden2_weights, sizeof(lp->hidden2_weights)), 0);
  EXPECT_EQ(rl.output_bias, lp->output_bias);
  EXPECT_EQ(std::memcmp(rl.output_weights, lp->output_weights, sizeof(lp->output_weights)), 0);
  // Every array where vector loads expect it.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&rt) % (1 << 21), 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&rl) % 64, 0u);
}

TEST(ReadNetwork, RejectsDamagedFiles) {
  const std::string& good = test::random_network_file();
  const std::size_t n = std::string_view(ArchitectureDescription).size();
  // The undamaged bytes must load first, or the rejections below would prove nothing about the
  // damage.
  ASSERT_TRUE(test::read_bytes(good));

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte extra", good + '\0'});
  cases.push_back({"one byte missing", good.substr(0, good.size() - 1)});
  cases.push_back({"empty", ""});
  // Twelve bytes end right after the description length, which then promises text that is not
  // there.
  cases.push_back({"header only", good.substr(0, 12)});
  // Offsets follow the file layout. The last one skips the transformer hash and its parameters,
  // counting on the struct having the same size in memory as in the file.
  for (auto [what, offset] : {std::pair{"version", std::size_t(0)},
                              {"architecture hash", std::size_t(4)},
                              {"description length", std::size_t(8)},
                              {"transformer hash", 12 + n},
                              {"layer stack hash", 12 + n + 4 + sizeof(TransformerParameters)}}) {
    std::string bytes = good;
    // Flipping the lowest bit is sure to change the byte. In the description length it turns 177
    // into 176, so what follows the description is read one byte too early.
    bytes[offset] = char(bytes[offset] ^ 1);
    cases.push_back({what, bytes});
  }
  for (const Case& c : cases) {
    EXPECT_FALSE(test::read_bytes(c.bytes)) << c.what;
  }
}

TEST(ReadNetwork, AcceptsAnyDescription) {
  const std::string& good = test::random_network_file();
  const std::size_t n = std::string_view(ArchitectureDescription).size();
  for (const std::string& description : {std::string(), std::string("x"), std::string(5000, 'd')}) {
    std::string bytes = good.substr(0, 8);
    // Reserves the length field that put_le32 then fills in place.
    bytes += std::string(4, '\0');
    put_le32(bytes, 8, std::uint32_t(description.size()));
    // Resumes the good file at 12 + n, the transformer hash, so the parameters stay the same while
    // their offset moves with the description.
    bytes += description + good.substr(12 + n);
    EXPECT_TRUE(test::is_random_network(test::read_bytes(bytes).get())) << description.size();
  }
}

// Each test runs in a fresh folder of its own, which is also its current
// directory; "exe/" plays the executable's directory.
class NetworkPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    // The process id and test name keep test programs running at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("marvolt-network-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "cwd");
    fs::create_directories(root_ / "exe");
    fs::current_path(root_ / "cwd");
    exe_dir_ = (root_ / "exe").string() + "/";
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so the process is not left in a removed directory.
    fs::current_path(saved_cwd_);
    fs::remove_all(root_);
  }
  NetworkPtr load(const std::string& eval_file, NetworkPtr held = nullptr) {
    return load_network(eval_file, exe_dir_, std::move(held));
  }

  fs::path saved_cwd_, root_;
  std::string exe_dir_;
};

TEST_F(NetworkPlacesTest, DefaultNameReadsTheEmbeddedNetworkOnly) {
  // Valid networks of the default name on disk never win.
  write_file(root_ / "cwd" / DefaultNetworkName, test::random_network_file());
  write_file(root_ / "exe" / DefaultNetworkName, test::random_network_file());
  // Loading the file by its path proves it is valid, so the default name below does not win merely
  // because the file is unreadable. The result also serves as a held network of another name.
  const NetworkPtr by_path = load((root_ / "exe" / DefaultNetworkName).string());
  ASSERT_TRUE(test::is_random_network(by_path.get()));
  const NetworkPtr net = load(DefaultNetworkName, by_path);
  EXPECT_EQ(net, builtin_network());
  EXPECT_TRUE(is_embedded_network(net.get()));
  const NetworkCheck check = inspect_network(true, net.get(), DefaultNetworkName);
  EXPECT_TRUE(check.usable);
  EXPECT_EQ(check.lines, std::vector<std::string>{"info string NNUE evaluation using " +
                                                  std::string(DefaultNetworkName) + " enabled"});
}

TEST_F(NetworkPlacesTest, OtherNamesAreLookedForAsGivenThenInTheExecutableDirectory) {
  // An absolute path, through the empty place.
  const std::string absolute = (root_ / "elsewhere.nnue").string();
  write_file(absolute, test::random_network_file());
  // The executable directory does not exist here, so the file can be found only through the path
  // as given.
  NetworkPtr net = load_network(absolute, "/nonexistent/");
  ASSERT_TRUE(net);
  EXPECT_EQ(net->name(), absolute);
  EXPECT_TRUE(test::is_random_network(net.get()));

  // A bare name found only in the executable's directory.
  write_file(root_ / "exe" / "bare.nnue", test::random_network_file());
  // The held network has a different name and must not be returned in place of the file.
  net = load("bare.nnue", builtin_network());
  ASSERT_TRUE(net);
  EXPECT_EQ(net->name(), "bare.nnue");
  EXPECT_TRUE(test::is_random_network(net.get()));

  // The current directory comes before the executable's directory.
  write_file(root_ / "cwd" / "both.nnue", test::random_network_file());
  // The two files share a name but differ in contents, so the parameters reveal which one was
  // opened.
  write_file(root_ / "exe" / "both.nnue", embedded_bytes());
  net = load("both.nnue");
  ASSERT_TRUE(net);
  EXPECT_EQ(net->name(), "both.nnue");
  EXPECT_TRUE(test::is_random_network(net.get()));
}

TEST_F(NetworkPlacesTest, HeldNetworkOfTheNameIsKeptWithoutReading) {
  write_file(root_ / "cwd" / "kept.nnue", test::random_network_file());
  const NetworkPtr held = load("kept.nnue");
  ASSERT_TRUE(held);
  // The file changes on disk; asking for the same name reads nothing.
  write_file(root_ / "cwd" / "kept.nnue", embedded_bytes());
  // Reading again would give a new object with the embedded parameters, so the same pointer shows
  // the held network was kept.
  EXPECT_EQ(load("kept.nnue", held), held);
  // Another engine asking without a held network reads the file anew.
  const NetworkPtr fresh = load("kept.nnue");
  EXPECT_NE(fresh, held);
  EXPECT_TRUE(is_embedded_network(fresh.get()));
  // The held network keeps its own parameters after its file was overwritten and read again by
  // another call.
  EXPECT_TRUE(test::is_random_network(held.get()));
}

TEST_F(NetworkPlacesTest, UnreadableFileGivesNoNetworkAndFailsTheCheck) {
  write_file(root_ / "cwd" / "short.nnue", embedded_bytes().substr(0, DefaultNetworkSize - 1));
  const NetworkPtr held = builtin_network();
  for (const char* name : {"missing.nnue", "short.nnue"}) {
    // A failed load returns null even though a usable network is held, rather than falling back on
    // it.
    const NetworkPtr net = load(name, held);
    EXPECT_FALSE(net) << name;
    // Neither no network nor a network of another name passes.
    for (const Network* in_use : {net.get(), held.get()}) {
      // The held network is complete, but its name is DefaultNetworkName and not the requested
      // one, so it must fail with the same lines as null.
      NetworkCheck check = inspect_network(true, in_use, name);
      EXPECT_FALSE(check.usable);
      const std::string e = "info string ERROR: ";
      EXPECT_EQ(
          check.lines,
          (std::vector<std::string>{
              e + "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible with "
                  "the engine must be available.",
              e + "The option is set to true, but the network file " + name + " was not loaded successfully.",
              e + "The UCI option EvalFile might need to specify the full path, including the directory name, "
                  "to the network file.",
              e + "The default net can be downloaded from: https://nets.marvolt.invalid/api/nn/" + DefaultNetworkName,
              e + "The engine will be terminated now."}));
    }
  }
}

TEST(NetworkCheck, ClassicalEvaluationPassesWithoutANetwork) {
  // The cast gives both list elements one type, which a braced list in a range-for needs.
  for (const Network* net : {static_cast<const Network*>(nullptr), builtin_network().get()}) {
    // The name matches neither case, showing that with the network switched off a mismatch that
    // fails elsewhere is ignored.
    const NetworkCheck check = inspect_network(false, net, "other.nnue");
    EXPECT_TRUE(check.usable);
    EXPECT_EQ(check.lines, std::vector<std::string>{"info string classical evaluation enabled"});
  }
}

}  // namespace
}  // namespace marvolt
