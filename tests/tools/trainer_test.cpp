// The trainer's pieces: reading training lines, the analytic gradient
// against finite differences, and the exported file against the engine's
// own integer evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include <unistd.h>

#include "eval/network/accumulator.h"
#include "games/game_file.h"
#include "trainer/export.h"
#include "trainer/model.h"
#include "trainer/samples.h"
#include "trainer/training.h"

namespace marvolt::trainer {
namespace {

const char* const Lines[] = {
    "rnbqkb1r/1p5p/p2p2p1/2pPpp2/7P/3P1P1N/PPP3P1/R1BQKB1R w KQkq e6 0 9;31;1;g2g3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 7 20;-85;0;e8g8",
    "8/5k2/8/3P4/8/8/2K5/8 w - - 40 80;950;1;d5d6",
    "4k3/8/8/8/8/8/8/R3K2R b - - 3 40;-1200;-1;e8d7",
};

Sample parsed(const char* line) {
  Sample s;
  EXPECT_TRUE(parse_sample(line, s)) << line;
  return s;
}

TEST(TrainerSamples, ReadsTheFieldsAndRebuildsThePlacement) {
  Sample s = parsed(Lines[1]);
  EXPECT_EQ(s.side_to_move, Black);
  EXPECT_EQ(s.rule50, 7);
  EXPECT_EQ(s.score, -85);
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(sample_fen(s), "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b - - 7 1");
  EXPECT_TRUE(s.castling);
  EXPECT_FALSE(parsed(Lines[2]).castling);
  SampleFeatures f;
  extract_features(s, f);
  EXPECT_EQ(f.perspective[White].count, 30);
  EXPECT_EQ(f.perspective[Black].count, 30);
  EXPECT_EQ(f.material, 2 * (2 * 781 + 2 * 825 + 2 * 1276 + 2538) + 16 * 126);
  // The same piece on the same square shares its virtual row whatever the king square.
  Sample k = parsed(Lines[2]);
  extract_features(k, f);
  ASSERT_EQ(f.perspective[White].count, 1);
  EXPECT_EQ(virtual_of(f.perspective[White].halfkp[0]), std::uint32_t(HalfKPRows + 35));  // friendly pawn on d5
  EXPECT_EQ(virtual_of(f.perspective[Black].halfkp[0]), std::uint32_t(HalfKPRows + 64 + (35 ^ 63)));
  // Mirrored: the pawn on e5, the white king on f2 instead of c2.
  extract_features(k, f, true);
  EXPECT_EQ(virtual_of(f.perspective[White].halfkp[0]), std::uint32_t(HalfKPRows + 36));
  EXPECT_EQ(f.perspective[White].halfkp[0],
            halfkp_index(White, make_square(5, 1), make_piece(White, Pawn), make_square(4, 4)));
}

// A repeat is the same placement, side to move and castling rights,
// whatever its counters and labels; the first record stays, in order.
TEST(TrainerSamples, RepeatedPositionsKeepTheirFirstRecord) {
  std::vector<Sample> samples = {
      parsed(Lines[0]),
      parsed(Lines[2]),
      parsed("8/5k2/8/3P4/8/8/2K5/8 w - - 3 61;400;0;d5d6"),   // Lines[2] again, other counters and labels
      parsed("8/5k2/8/3P4/8/8/2K5/8 b - - 40 80;950;1;f7e6"),  // the other side to move
      parsed(Lines[1]),
      parsed("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b - - 7 20;-85;0;e8d8"),  // no castling
      parsed(Lines[0]),
      parsed(Lines[2]),
  };
  EXPECT_EQ(remove_duplicates(samples), 3u);
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_EQ(samples[0].score, parsed(Lines[0]).score);
  EXPECT_EQ(samples[1].score, 950);
  EXPECT_EQ(samples[1].rule50, 40);
  EXPECT_EQ(samples[2].side_to_move, Black);
  EXPECT_TRUE(samples[3].castling);
  EXPECT_FALSE(samples[4].castling);
  EXPECT_EQ(remove_duplicates(samples), 0u);
}

TEST(TrainerSamples, RefusesLinesThatAreNotPositions) {
  const char* const bad[] = {
      "",
      "8/8/8/8/8/8/8/8 w - - 0 1;0;0;a1a2",        // no kings
      "4k3/8/8/8/8/8/8/4K3 w - - 0 1;0;2;e1e2",    // result out of range
      "4k3/8/8/8/8/8/8/4K3 w - - 0 1;abc;0;e1e2",  // no score
      "4k3/8/8/8/8/8/8/4K3 w - - 0 1",             // no label at all
      "4k3/8/8/8/8/8/8/4KK2 w - - 0 1;0;0;e1e2",   // two white kings
      "4k3/8/8/8/8/8/8/4K3x w - - 0 1;0;0;e1e2",   // unknown piece letter
  };
  Sample s;
  for (const char* line : bad) EXPECT_FALSE(parse_sample(line, s)) << line;
}

// Files that cannot be read stop the reading; lines that are not positions
// are skipped and counted, up to a limit, and never cut into pieces that
// pass for positions.
TEST(TrainerSamples, UnreadableFilesAndDamagedLines) {
  char name[] = "/tmp/marvolt_samples_XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::filesystem::path dir(name);
  std::string good;
  for (const char* line : Lines) good += std::string(line) + "\n";
  // A line fgets would split at 511 bytes into junk and a position.
  const std::string split = std::string(511, 'j') + Lines[0] + "\n";
  // Longer than any line: its start would read as a position.
  const std::string long_line = Lines[1] + std::string(2000, ' ') + "\n";
  // A zero byte that would end the line early, before its best move.
  std::string zero = Lines[2];
  zero.insert(zero.rfind(';'), 1, '\0');
  zero += "\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t max_skipped;
    bool read;
    std::size_t samples;
  };
  const Case cases[] = {
      {"good.txt", good, 0, true, 4},
      {"damaged.txt", good + split + long_line + zero + "8/", 4, true, 4},
      {"over.txt", good + split + long_line + zero + "8/", 3, false, 0},
      {"empty.txt", "", 100, false, 0},
      {"folder.txt", "", 100, false, 0},
      {"missing.txt", "", 100, false, 0},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = dir / c.name;
    if (std::string(c.name) == "folder.txt") {
      std::filesystem::create_directory(file);
    } else if (std::string(c.name) != "missing.txt") {
      std::ofstream(file, std::ios::binary) << c.bytes;
    }
    std::vector<Sample> samples;
    EXPECT_EQ(load_samples({(dir / "good.txt").string(), file.string()}, samples, 2, 1000, c.max_skipped), c.read)
        << c.name;
    if (c.read) {
      EXPECT_EQ(samples.size(), 4 + c.samples) << c.name;
    }
  }
  std::filesystem::remove_all(dir);
}

// A network whose every layer has a spread of live units, and whose
// virtual rows are not zero.
Network test_network() {
  Network net;
  initialise(net, 7);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<float> small(-0.02f, 0.02f);
  for (std::size_t i = std::size_t(HalfKPRows) * Width; i < Layout::rows; ++i) net.p[i] = small(rng);
  for (int j = 0; j < Hidden; ++j) net.p[Layout::b2 + j] += 0.3f;
  net.p[Layout::b3] = 0.05f;
  return net;
}

double loss_of(const Network& net, const Sample& s) {
  SampleFeatures f;
  extract_features(s, f);
  Forward fw;
  forward(net, f, s.side_to_move, fw);
  return sample_loss(LossConfig{}, s, f.material, fw.out).loss;
}

TEST(TrainerGradient, MatchesFiniteDifferences) {
  Network net = test_network();
  int compared = 0, kinks = 0;
  for (const char* line : Lines) {
    Sample s = parsed(line);
    SampleFeatures f;
    extract_features(s, f);
    Forward fw;
    forward(net, f, s.side_to_move, fw);
    Gradients g;
    backward(net, f, s.side_to_move, fw, sample_loss(LossConfig{}, s, f.material, fw.out).d_out, g);
    fold_shared_rows(g, net.use_regions);
    auto analytic = [&](std::size_t i) { return i < Layout::rows ? g.rows[i] : g.dense[i - Layout::ft_bias]; };
    // Offsets in every kind of parameter, rows of pieces that are on the board among them.
    const ActiveFeatures& a = f.perspective[s.side_to_move];
    std::vector<std::size_t> probes = {Layout::b3,
                                       Layout::w3 + 3,
                                       Layout::b2 + 5,
                                       Layout::w2 + 37,
                                       Layout::b1 + 2,
                                       Layout::w1 + 300,
                                       Layout::w1 + 9 * Inputs + 17,
                                       Layout::ft_bias + 40};
    for (int j : {1, 100, 200}) {
      probes.push_back(std::size_t(a.halfkp[0]) * Width + std::size_t(j));
      probes.push_back(std::size_t(virtual_of(a.halfkp[a.count - 1])) * Width + std::size_t(j));
      probes.push_back(std::size_t(region_of(a.halfkp[a.count / 2])) * Width + std::size_t(j));
    }
    for (std::size_t i : probes) {
      const float saved = net.p[i];
      const float h = 2e-3f;
      const double here = loss_of(net, s);
      net.p[i] = saved + h;
      const double up = loss_of(net, s);
      net.p[i] = saved - h;
      const double down = loss_of(net, s);
      net.p[i] = saved;
      // A step across a clipping edge has no derivative to compare: the
      // two one-sided slopes disagree there.
      const double right = (up - here) / h, left = (here - down) / h;
      if (std::abs(right - left) > 0.1 * std::max(std::abs(right), std::abs(left)) + 1e-6) {
        ++kinks;
        continue;
      }
      const double numeric = (up - down) / (2 * h);
      EXPECT_NEAR(analytic(i), numeric, 0.05 * std::abs(numeric) + 2e-6) << line << " offset " << i;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10 * kinks);
}

// Training reads each feature's row from the table summed once per batch;
// it must compute what the per-feature sums compute (the integer pass to
// the bit), mirrored or not, with and without the king-region rows.
TEST(TrainerForward, SummedRowsGiveTheSameValues) {
  Network net = test_network();
  auto summed = std::make_unique<SummedRows>();
  auto q = std::make_unique<QuantisedLayers>();
  for (bool regions : {true, false}) {
    net.use_regions = regions;
    quantise_layers(net, *q);
    sum_rows(net, *summed, 0, std::uint32_t(HalfKPRows) / 3, false);
    sum_rows(net, *summed, std::uint32_t(HalfKPRows) / 3, std::uint32_t(HalfKPRows), false);
    sum_rows(net, *summed, 0, std::uint32_t(HalfKPRows), true);
    for (const char* line : Lines)
      for (bool mirror : {false, true}) {
        Sample s = parsed(line);
        SampleFeatures f;
        extract_features(s, f, mirror && !s.castling);
        Forward a, b;
        forward(net, f, s.side_to_move, a);
        forward(net, *summed, f, s.side_to_move, b);
        // The trainer is built with fast-math: float sums may be associated differently.
        EXPECT_NEAR(a.out, b.out, 1e-5f * std::max(1.0f, std::abs(a.out))) << line << (regions ? "" : ", no regions");
        forward_quantised(net, *q, f, s.side_to_move, a);
        forward_quantised(*q, *summed, f, s.side_to_move, b);
        EXPECT_EQ(a.out, b.out) << line << (regions ? "" : ", no regions");
        EXPECT_EQ(0, std::memcmp(a.h1pre, b.h1pre, sizeof(a.h1pre))) << line;
      }
  }
}

TEST(TrainerExport, EngineEvaluatesLikeTheFloatNetwork) {
  Network net = test_network();
  const auto path =
      std::filesystem::temp_directory_path() / ("marvolt_trainer_export_" + std::to_string(::getpid()) + ".nnue");
  ASSERT_TRUE(export_network(net, path.string()));
  std::vector<Sample> samples;
  for (const char* line : Lines) samples.push_back(parsed(line));
  ExportCheck check = check_export(net, path.string(), samples);
  std::filesystem::remove(path);
  ASSERT_TRUE(check.loaded);
  EXPECT_EQ(check.positions, samples.size());
  // Rounding of every weight and the engine's final truncation, no more.
  EXPECT_LT(check.mean_difference, 8.0);
  EXPECT_LT(check.max_difference, 30.0);
  // The trainer's integer forward pass is the engine's, to the unit.
  EXPECT_EQ(check.max_integer_difference, 0.0);
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Training on from a network file: what is read back exports to the very
// same file, and a file that is no network is refused.
TEST(TrainerExport, ImportedNetworkExportsToTheSameFile) {
  const auto base = std::filesystem::temp_directory_path() / ("marvolt_trainer_import_" + std::to_string(::getpid()));
  const auto first = base.string() + "-1.nnue", second = base.string() + "-2.nnue";
  ASSERT_TRUE(export_network(test_network(), first));
  Network imported;
  imported.p.assign(imported.p.size(), 1.0f);  // every weight must be overwritten
  ASSERT_TRUE(import_network(first, imported));
  for (std::size_t i = std::size_t(HalfKPRows) * Width; i < Layout::ft_bias; ++i)
    ASSERT_EQ(imported.p[i], 0.0f) << "shared rows start empty";
  ASSERT_TRUE(export_network(imported, second));
  EXPECT_TRUE(file_bytes(first) == file_bytes(second));
  {
    std::ofstream cut(second, std::ios::binary | std::ios::trunc);
    cut << file_bytes(first).substr(0, 5000);
  }
  EXPECT_FALSE(import_network(second, imported));
  EXPECT_FALSE(import_network(base.string() + "-missing.nnue", imported));
  std::filesystem::remove(first);
  std::filesystem::remove(second);
}

TEST(TrainerSettings, CommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    const char* problem;
  } cases[] = {
      {{"--data", "a.txt", "--data", "b.mvg", "--epochs", "3", "--ema", "2"}, ""},
      {{"--epochs", "3"}, "no --data file given"},
      {{"--data", "a.txt", "--epochs"}, "missing value for --epochs"},
      {{"--data", "a.txt", "--bach", "256"}, "unknown option --bach"},
  };
  for (const Case& c : cases) {
    Config cfg;
    EXPECT_EQ(parse_arguments(c.arguments, cfg), c.problem) << c.problem;
  }
  Config cfg;
  ASSERT_EQ(parse_arguments({"--data", "a.txt", "--data", "b.mvg", "--ema", "2", "--batch", "0"}, cfg), "");
  EXPECT_EQ(cfg.data, (std::vector<std::string>{"a.txt", "b.mvg"}));
  EXPECT_LT(cfg.ema, 1.0f);  // a decay of 1 or more would never move the average
  EXPECT_EQ(cfg.batch, 1);
  EXPECT_GE(cfg.threads, 1);
}

// A checkpoint is resumed whole or refused with its reason, never half
// loaded and never mistaken for a missing one.
TEST(TrainerCheckpoint, DamagedCheckpointsAreRefusedWithoutChangingAnything) {
  char name[] = "/tmp/marvolt_checkpoint_XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::filesystem::path dir(name), path = dir / "checkpoint.bin";
  Network net = test_network();
  Optimiser opt;
  opt.step = 12;
  TrainingState st{3, 99, 0.25};
  ASSERT_TRUE(save_checkpoint(path.string(), net, opt, st));
  const std::uintmax_t size = std::filesystem::file_size(path);
  const std::string whole = file_bytes(path);

  std::string problem;
  Network loaded;
  Optimiser loaded_opt;
  TrainingState loaded_st;
  ASSERT_EQ(load_checkpoint(path.string(), loaded, loaded_opt, loaded_st, problem), CheckpointRead::Loaded) << problem;
  EXPECT_EQ(loaded.p, net.p);
  EXPECT_EQ(loaded_st.epoch, 3);
  EXPECT_EQ(loaded_opt.step, 12u);
  EXPECT_EQ(load_checkpoint((dir / "none.bin").string(), loaded, loaded_opt, loaded_st, problem),
            CheckpointRead::Missing);

  auto with_word = [&](std::size_t at, std::uint64_t word) {
    std::string bytes = whole;
    std::memcpy(bytes.data() + at, &word, sizeof word);
    return bytes;
  };
  // One float of the weights (after the 48 bytes of the header) set to
  // NaN; with `resummed`, the check sum at the end made to match it.
  auto with_nan = [&](std::size_t index, bool resummed) {
    std::string bytes = whole;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(bytes.data() + 48 + 4 * index, &nan, sizeof nan);
    const std::uint32_t sum = games::crc32(bytes.data(), bytes.size() - 4);
    if (resummed) std::memcpy(bytes.data() + bytes.size() - 4, &sum, sizeof sum);
    return bytes;
  };
  std::string flipped = whole;
  flipped[std::size_t(size) / 2] ^= 0x10;
  struct Case {
    const char* name;
    std::string bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"cut in the header", whole.substr(0, 20), "cut short"},
      {"cut in the weights", whole.substr(0, 48 + 1000), "cut short"},
      {"cut in the optimiser", whole.substr(0, std::size_t(size) - 4), "cut short"},
      {"longer", whole + "x", "longer"},
      {"not a checkpoint", with_word(0, 0x1234), "not a checkpoint"},
      {"an older form", with_word(0, 0x4d56545232ULL), "older"},
      {"another layout", with_word(8, Layout::total + 1), "layout"},
      {"a NaN in the weights", with_nan(Layout::w1 + 5, false), "check sum"},
      {"a bit flipped in the optimiser", flipped, "check sum"},
      {"a NaN under a matching sum", with_nan(3, true), "not finite"},
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    Network untouched = test_network();
    Optimiser untouched_opt;
    TrainingState untouched_st;
    problem.clear();
    EXPECT_EQ(load_checkpoint(path.string(), untouched, untouched_opt, untouched_st, problem), CheckpointRead::Refused)
        << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    EXPECT_EQ(untouched.p, net.p) << c.name << ": the network changed";
    EXPECT_EQ(untouched_st.epoch, 0) << c.name;
  }
  std::filesystem::remove_all(dir);
}

// A run whose loss or weights stop being finite (here from a learning rate
// of NaN) stops with status 1, and writes no network and no checkpoint:
// the files of the folder stay as they were. One batch an epoch leaves the
// loss finite and only the weights NaN; two make the second batch's loss
// NaN too.
TEST(TrainerRun, NonFiniteTrainingStopsWithoutWritingFiles) {
  char name[] = "/tmp/marvolt_nan_run_XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::filesystem::path dir(name), data = dir / "data.txt";
  {
    std::ofstream out(data);
    for (const char* line : Lines) out << line << "\n";
  }
  for (int batch : {4, 2}) {
    const std::filesystem::path out = dir / ("run-" + std::to_string(batch));
    std::filesystem::create_directory(out);
    for (const char* kept : {"best.nnue", "network.nnue", "checkpoint.bin"}) std::ofstream(out / kept) << "kept";
    Config cfg;
    cfg.data = {data.string()};
    cfg.out = out.string();
    cfg.epochs = 2;
    cfg.batch = batch;
    cfg.threads = 1;
    cfg.validation = 0;
    cfg.start_over = true;
    cfg.lr = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(train(cfg), 1) << "batch " << batch;
    for (const char* kept : {"best.nnue", "network.nnue", "checkpoint.bin"})
      EXPECT_TRUE(file_bytes(out / kept) == "kept") << "batch " << batch << ": " << kept << " replaced";
    EXPECT_FALSE(std::filesystem::exists(out / "epoch-1.nnue")) << "batch " << batch;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace marvolt::trainer
