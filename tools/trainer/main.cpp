// Trains the engine's network on self-play positions and writes it as a
// parameter file the engine loads.
//
//   trainer --data FILE [--data FILE ...] [--out DIR] [--epochs N] [--batch N] [--lr X] [--lr-decay X]
//           [--quantised-from EPOCH] [--mirror 0|1] [--regions 0|1] [--row-lr X] [--row-decay X] [--lambda X] [--scale CP] [--threads N] [--validation N] [--seed N] [--max-per-file N]
//           [--start CHECKPOINT|NETWORK] [--check N] [--duplicates 0|1] [--ema DECAY] [--max-skipped N] [--start-over]
//
// DIR (default data/trainer, from the current directory) receives checkpoint.bin and
// epoch-N.nnue after every epoch, best.nnue whenever the validation loss
// is the lowest so far, and network.nnue at the end; a run finding
// checkpoint.bin in DIR resumes from it (one that cannot be read stops the
// run; --start-over begins at epoch 0 all the same). With --ema the trainer also keeps
// an exponential moving average of the weights (DECAY per batch, such as
// 0.999), written as epoch-N-ema.nnue and kept in average.bin. --start
// begins a fresh run from another run's weights: its checkpoint, or a
// network file such as the default network.
// The last --validation positions (whole games, since a game's positions
// stand together) are held out. A position that occurs more than once
// keeps only its first record (--duplicates 1 keeps them all), so that the
// held-out positions never occur among the training ones. Data files hold
// "FEN;score;result;bestmove" lines, plain or xz-compressed, or whole games
// in the binary form (".mvg", ".mvg.xz").
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "trainer/export.h"
#include "trainer/model.h"
#include "trainer/samples.h"

using namespace marvolt;
using namespace marvolt::trainer;

namespace {

struct Config {
  std::vector<std::string> data;
  std::string out = "data/trainer";
  std::string start;
  int epochs = 20;
  int batch = 16384;
  float lr = 1e-3f;
  float lr_decay = 0.9f;
  float row_decay = 0.0f;
  float row_lr = 1.0f;
  bool regions = true;
  bool mirror = true;
  int quantised_from = 1 << 30;  // first epoch (from 0) trained through the integer forward pass
  LossConfig loss;
  int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  std::size_t validation = 100000;
  std::uint64_t seed = 1;
  std::size_t max_per_file = SIZE_MAX;
  std::uint64_t max_skipped = DefaultMaxSkipped;  // unusable lines a file may have
  std::size_t check = 10000;
  bool duplicates = false;  // keep repeated positions
  float ema = 0.0f;          // per-batch decay of the weight average; 0: none
  bool start_over = false;   // ignore the checkpoint in the output folder
};

// On a bad argument, `problem` says which.
bool parse_args(int argc, char** argv, Config& cfg, std::string& problem) {
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--start-over") {
      cfg.start_over = true;
      continue;
    }
    if (i + 1 >= argc) {
      problem = "missing value for " + key;
      return false;
    }
    std::string value = argv[++i];
    problem = "unknown option " + key;
    if (key == "--data") cfg.data.push_back(value);
    else if (key == "--out") cfg.out = value;
    else if (key == "--start") cfg.start = value;
    else if (key == "--epochs") cfg.epochs = std::atoi(value.c_str());
    else if (key == "--batch") cfg.batch = std::max(1, std::atoi(value.c_str()));
    else if (key == "--lr") cfg.lr = std::strtof(value.c_str(), nullptr);
    else if (key == "--lr-decay") cfg.lr_decay = std::strtof(value.c_str(), nullptr);
    else if (key == "--quantised-from") cfg.quantised_from = std::atoi(value.c_str());
    else if (key == "--mirror") cfg.mirror = value != "0";
    else if (key == "--regions") cfg.regions = value != "0";
    else if (key == "--row-lr") cfg.row_lr = std::strtof(value.c_str(), nullptr);
    else if (key == "--row-decay") cfg.row_decay = std::strtof(value.c_str(), nullptr);
    else if (key == "--lambda") cfg.loss.lambda = std::strtof(value.c_str(), nullptr);
    else if (key == "--scale") cfg.loss.scale_cp = std::strtof(value.c_str(), nullptr);
    else if (key == "--threads") cfg.threads = std::max(1, std::atoi(value.c_str()));
    else if (key == "--validation") cfg.validation = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "--seed") cfg.seed = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "--duplicates") cfg.duplicates = value != "0";
    else if (key == "--ema") cfg.ema = std::clamp(std::strtof(value.c_str(), nullptr), 0.0f, 0.999999f);
    else if (key == "--max-per-file") cfg.max_per_file = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "--max-skipped") cfg.max_skipped = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "--check") cfg.check = std::strtoull(value.c_str(), nullptr, 10);
    else return false;
  }
  problem = "no --data file given";
  return !cfg.data.empty();
}

// Runs job(worker) on every worker, the calling thread as worker 0, and
// returns when all have finished.
class WorkerPool {
 public:
  explicit WorkerPool(int n) : size_(n), start_(n), done_(n) {
    for (int t = 1; t < n; ++t)
      threads_.emplace_back([this, t] {
        for (;;) {
          start_.arrive_and_wait();
          if (exit_) return;
          job_(t);
          done_.arrive_and_wait();
        }
      });
  }
  ~WorkerPool() {
    exit_ = true;
    start_.arrive_and_wait();
    for (auto& t : threads_) t.join();
  }
  int size() const { return size_; }
  void run(const std::function<void(int)>& job) {
    job_ = job;
    start_.arrive_and_wait();
    job_(0);
    done_.arrive_and_wait();
  }

 private:
  int size_;
  std::barrier<> start_, done_;
  std::function<void(int)> job_;
  bool exit_ = false;
  std::vector<std::thread> threads_;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Mean loss of the network over the samples: of the float network, or with
// `q` of the integer one the engine runs.
double mean_loss(WorkerPool& pool, const Network& net, const LossConfig& cfg, const Sample* samples, std::size_t n,
                 const QuantisedLayers* q = nullptr) {
  std::vector<double> sums(std::size_t(pool.size()), 0.0);
  pool.run([&](int t) {
    Forward fw;
    SampleFeatures f;
    for (std::size_t i = std::size_t(t); i < n; i += std::size_t(pool.size())) {
      extract_features(samples[i], f);
      if (q)
        forward_quantised(net, *q, f, samples[i].side_to_move, fw);
      else
        forward(net, f, samples[i].side_to_move, fw);
      sums[std::size_t(t)] += sample_loss(cfg, samples[i], f.material, fw.out).loss;
    }
  });
  double total = 0;
  for (double s : sums) total += s;
  return n ? total / double(n) : 0.0;
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: trainer --data FILE [--data FILE ...] [--out DIR] [--epochs N] [--batch N] [--lr X]\n"
               "               [--lr-decay X] [--quantised-from EPOCH] [--mirror 0|1] [--regions 0|1] [--row-lr X] [--row-decay X] [--lambda X] [--scale CP] [--threads N] [--validation N]\n"
               "               [--seed N] [--max-per-file N] [--start CHECKPOINT|NETWORK] [--check N] [--duplicates 0|1] [--ema DECAY]\n"
               "               [--max-skipped N: a data file with more unusable lines stops the run]\n"
               "               [--start-over: begin at epoch 0 even where a checkpoint is found]\n"
               "Defaults: --out data/trainer, --epochs 20, --batch 16384, --lr 1e-3, --lr-decay 0.9,\n"
               "--validation 100000 (at most a tenth of the positions), --threads: all cores.\n");
}

// A checkpoint that cannot be resumed is never forgotten silently: starting
// at epoch 0 would overwrite the earlier run's networks and checkpoint.
int refuse_resuming(const std::string& path, const std::string& problem) {
  std::fprintf(stderr,
               "trainer: cannot resume from %s: %s. Give --start-over to begin again from epoch 0, replacing the "
               "networks and the checkpoint of that folder.\n",
               path.c_str(), problem.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    usage(stdout);
    return 0;
  }
  if (std::string problem; !parse_args(argc, argv, cfg, problem)) {
    std::fprintf(stderr, "trainer: %s\n", problem.c_str());
    usage(stderr);
    return 2;
  }
  init_piece_square_tables();
  init_bitboards();
  init_hash_keys();
  std::error_code error;
  std::filesystem::create_directories(cfg.out, error);
  if (error) {
    std::fprintf(stderr, "trainer: cannot create the output folder %s: %s\n", cfg.out.c_str(), error.message().c_str());
    return 1;
  }
  const std::string checkpoint = cfg.out + "/checkpoint.bin";

  auto t0 = std::chrono::steady_clock::now();
  std::vector<Sample> samples;
  if (!load_samples(cfg.data, samples, cfg.threads, cfg.max_per_file, cfg.max_skipped)) return 1;
  const std::size_t read = samples.size();
  const std::size_t repeats = cfg.duplicates ? 0 : remove_duplicates(samples);
  const std::size_t validation = std::min(cfg.validation, samples.size() / 10);
  const std::size_t train_count = samples.size() - validation;
  std::fprintf(stderr, "%zu positions read in %.1f s, %zu of them repeats: %zu for training, %zu held out\n",
               read, seconds_since(t0), repeats, train_count, validation);
  // A batch is the smallest unit of training: with fewer positions than
  // one, an epoch would train on nothing and still write a network.
  if (train_count < std::size_t(cfg.batch)) {
    std::fprintf(stderr,
                 "trainer: %zu training positions are fewer than one batch of %d: give more data or a smaller "
                 "--batch\n",
                 train_count, cfg.batch);
    return 1;
  }

  Network net;
  Optimiser opt;
  TrainingState st;
  std::string problem;
  const CheckpointRead resumed =
      cfg.start_over ? CheckpointRead::Missing : load_checkpoint(checkpoint, net, opt, st, problem);
  if (resumed == CheckpointRead::Refused) return refuse_resuming(checkpoint, problem);
  if (resumed == CheckpointRead::Loaded) {
    std::fprintf(stderr, "resuming %s after epoch %d\n", checkpoint.c_str(), st.epoch);
  } else if (!cfg.start.empty()) {
    Optimiser unused;
    TrainingState ignored;
    if (load_checkpoint(cfg.start, net, unused, ignored, problem) != CheckpointRead::Loaded &&
        !import_network(cfg.start, net)) {
      std::fprintf(stderr, "cannot read %s as a checkpoint (%s) or a network file\n", cfg.start.c_str(),
                   problem.empty() ? "none there" : problem.c_str());
      return 1;
    }
    st.rng = cfg.seed;
    std::fprintf(stderr, "starting from the weights of %s\n", cfg.start.c_str());
  } else {
    initialise(net, cfg.seed);
    st.rng = cfg.seed;
  }

  net.use_regions = cfg.regions;
  // The moving average smooths the last epochs' weights: single snapshots
  // of one run differ noticeably in strength from epoch to epoch.
  const std::string average_path = cfg.out + "/average.bin";
  Network average;
  average.use_regions = cfg.regions;
  if (cfg.ema > 0) {
    Optimiser unused;
    TrainingState ignored;
    const CheckpointRead read =
        st.epoch > 0 ? load_checkpoint(average_path, average, unused, ignored, problem) : CheckpointRead::Missing;
    if (read == CheckpointRead::Refused) return refuse_resuming(average_path, problem);
    if (read == CheckpointRead::Loaded)
      std::fprintf(stderr, "resuming the weight average of %s\n", average_path.c_str());
    else
      average.p = net.p;
  }
  WorkerPool pool(cfg.threads);
  const int workers = pool.size();
  std::vector<Gradients> grads(static_cast<std::size_t>(workers));
  std::vector<std::uint32_t> order(train_count);
  const Sample* held_out = samples.data() + train_count;

  auto integer_layers = std::make_unique<QuantisedLayers>();
  auto summed = std::make_unique<SummedRows>();
  quantise_layers(net, *integer_layers);
  std::fprintf(stderr, "epoch %d: validation loss %.6f, of the integer network %.6f\n", st.epoch,
               mean_loss(pool, net, cfg.loss, held_out, validation),
               mean_loss(pool, net, cfg.loss, held_out, validation, integer_layers.get()));
  double epoch_seconds_total = 0;
  int epochs_run = 0;
  for (int epoch = st.epoch; epoch < cfg.epochs; ++epoch) {
    auto epoch_start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < train_count; ++i) order[i] = i;
    std::mt19937_64 rng(st.rng + std::uint64_t(epoch) * 0x9E3779B97F4A7C15ULL);
    std::shuffle(order.begin(), order.end(), rng);
    const float lr = cfg.lr * std::pow(cfg.lr_decay, float(epoch));
    std::vector<double> losses(std::size_t(workers), 0.0);
    // From --quantised-from on, the forward pass is the engine's integer one,
    // so that the network learns to live with its own rounding.
    const bool quantised = epoch >= cfg.quantised_from;
    const std::size_t batches = train_count / std::size_t(cfg.batch);
    // Where worker t's part of rows [first, last) begins.
    auto share = [&](std::uint32_t first, std::uint32_t last, int t) {
      return first + std::uint32_t(std::size_t(last - first) * std::size_t(t) / std::size_t(workers));
    };
    for (std::size_t b = 0; b < batches; ++b) {
      const std::uint32_t* batch = order.data() + b * std::size_t(cfg.batch);
      if (quantised) quantise_layers(net, *integer_layers);
      // The last step moved the rows: each feature's summed row is refreshed
      // once here instead of being summed from three rows per position.
      pool.run([&](int t) {
        sum_rows(net, *summed, share(0, HalfKPRows, t), share(0, HalfKPRows, t + 1), quantised);
      });
      pool.run([&](int t) {
        Forward fw;
        SampleFeatures f;
        Gradients& g = grads[std::size_t(t)];
        for (int i = t; i < cfg.batch; i += workers) {
          const Sample& s = samples[batch[i]];
          // Every other epoch sees a position without castling rights
          // mirrored, half of them in each epoch.
          const bool mirror = cfg.mirror && !s.castling && ((batch[i] ^ std::uint32_t(epoch)) & 1);
          extract_features(s, f, mirror);
          if (quantised)
            forward_quantised(*integer_layers, *summed, f, s.side_to_move, fw);
          else
            forward(net, *summed, f, s.side_to_move, fw);
          LossTerms terms = sample_loss(cfg.loss, s, f.material, fw.out);
          losses[std::size_t(t)] += terms.loss;
          backward(net, f, s.side_to_move, fw, terms.d_out / float(cfg.batch), g);
        }
      });
      ++opt.step;
      // Each worker sums and applies the rows of its own range: first the
      // HalfKP rows, whose sums it folds into its own copy of the shared
      // virtual and region rows, then (once every HalfKP row is folded)
      // the shared rows; worker 0 also takes the small dense layers.
      auto blend = [&](std::size_t from, std::size_t to) {
        if (cfg.ema <= 0) return;
        const float keep = cfg.ema, take = 1.0f - cfg.ema;
        float* a = average.p.data();
        const float* w = net.p.data();
        for (std::size_t i = from; i < to; ++i) a[i] = keep * a[i] + take * w[i];
      };
      // Rows are dealt to the workers in turn, in runs of 64 (one cache line
      // of `touched`), not in one block each: the rows a batch touches crowd
      // into the blocks of the common king squares, and a block each would
      // leave one worker with most of the updates.
      constexpr std::uint32_t Run = 64;
      auto apply_rows = [&](int t, std::uint32_t first, std::uint32_t last) {
        float sum[Width];
        for (std::uint32_t run = first + Run * std::uint32_t(t); run < last; run += Run * std::uint32_t(workers))
        for (std::uint32_t r = run; r < std::min(last, run + Run); ++r) {
          bool any = false;
          for (Gradients& g : grads) {
            if (!g.touched[r]) continue;
            float* gr = g.rows.data() + std::size_t(r) * Width;
            if (!any) std::memcpy(sum, gr, sizeof(sum));
            else
              for (int j = 0; j < Width; ++j) sum[j] += gr[j];
            std::memset(gr, 0, sizeof(float) * Width);
            g.touched[r] = 0;
            any = true;
          }
          if (!any) continue;
          const bool halfkp = r < std::uint32_t(HalfKPRows);
          if (halfkp) fold_row(sum, r, grads[std::size_t(t)], net.use_regions);
          // A HalfKP row sees a sixty-fourth of the data its virtual row sees:
          // a smaller step keeps it from learning the games by heart.
          const float row_lr = halfkp ? lr * cfg.row_lr : lr;
          opt.update(net, std::size_t(r) * Width, std::size_t(r + 1) * Width, sum, row_lr);
          // Decay pulls a HalfKP row toward zero, so that what all king
          // squares share is learnt by the virtual rows.
          if (cfg.row_decay > 0 && halfkp) {
            float* w = net.row(r);
            const float keep = 1.0f - lr * cfg.row_decay;
            for (int j = 0; j < Width; ++j) w[j] *= keep;
          }
          clip_row(net.row(r));
        }
      };
      pool.run([&](int t) { apply_rows(t, 0, std::uint32_t(HalfKPRows)); });
      pool.run([&](int t) {
        apply_rows(t, std::uint32_t(HalfKPRows), std::uint32_t(FeatureRows));
        if (t != 0) return;
        std::vector<float>& total = grads[0].dense;
        for (std::size_t k = 1; k < grads.size(); ++k) {
          std::vector<float>& d = grads[k].dense;
          for (std::size_t i = 0; i < total.size(); ++i) total[i] += d[i];
          std::fill(d.begin(), d.end(), 0.0f);
        }
        opt.update(net, Layout::ft_bias, Layout::total, total.data(), lr);
        std::fill(total.begin(), total.end(), 0.0f);
        clip_dense(net);
        blend(Layout::ft_bias, Layout::total);
      });
      if (cfg.ema > 0)
        pool.run([&](int t) {
          blend(std::size_t(share(0, FeatureRows, t)) * Width, std::size_t(share(0, FeatureRows, t + 1)) * Width);
        });
      if ((b + 1) % std::max<std::size_t>(1, batches / 5) == 0 && b + 1 < batches)
        std::fprintf(stderr, "  epoch %d: %zu%% (%.0f positions/s)\n", epoch + 1, (b + 1) * 100 / batches,
                     double((b + 1) * std::size_t(cfg.batch)) / seconds_since(epoch_start));
    }
    double train_loss = 0;
    for (double l : losses) train_loss += l;
    train_loss /= double(std::max<std::size_t>(1, batches * std::size_t(cfg.batch)));
    const double seconds = seconds_since(epoch_start);
    quantise_layers(net, *integer_layers);
    const double val_loss = mean_loss(pool, net, cfg.loss, held_out, validation, integer_layers.get());
    st.epoch = epoch + 1;
    // The network of the best epoch so far is kept beside the checkpoint:
    // with little data the validation loss turns up again long before the
    // training loss stops falling.
    if (val_loss < st.best_validation) {
      st.best_validation = val_loss;
      if (!export_network(net, cfg.out + "/best.nnue")) std::fprintf(stderr, "cannot write %s/best.nnue\n", cfg.out.c_str());
    }
    const std::string epoch_file = cfg.out + "/epoch-" + std::to_string(st.epoch);
    if (!export_network(net, epoch_file + ".nnue")) std::fprintf(stderr, "cannot write %s.nnue\n", epoch_file.c_str());
    double average_loss = 0;
    if (cfg.ema > 0) {
      quantise_layers(average, *integer_layers);
      average_loss = mean_loss(pool, average, cfg.loss, held_out, validation, integer_layers.get());
      if (!export_network(average, epoch_file + "-ema.nnue"))
        std::fprintf(stderr, "cannot write %s-ema.nnue\n", epoch_file.c_str());
      if (!save_checkpoint(average_path, average, Optimiser{}, st))
        std::fprintf(stderr, "cannot write %s\n", average_path.c_str());
    }
    if (!save_checkpoint(checkpoint, net, opt, st)) std::fprintf(stderr, "cannot write %s\n", checkpoint.c_str());
    epoch_seconds_total += seconds_since(epoch_start);
    ++epochs_run;
    const double left = epoch_seconds_total / epochs_run * (cfg.epochs - st.epoch);
    std::fprintf(stderr, "epoch %d/%d: loss %.6f, validation loss (integer network) %.6f, lr %.2e, %.0f positions/s, %.0f s left\n",
                 st.epoch, cfg.epochs, train_loss, val_loss, double(lr),
                 double(batches * std::size_t(cfg.batch)) / seconds, left);
    if (cfg.ema > 0) std::fprintf(stderr, "epoch %d/%d: validation loss of the weight average %.6f\n", st.epoch, cfg.epochs, average_loss);
  }

  const std::string network = cfg.out + "/network.nnue";
  if (!export_network(net, network)) {
    std::fprintf(stderr, "cannot write %s\n", network.c_str());
    return 1;
  }
  std::vector<Sample> probe(held_out, held_out + std::min(cfg.check, validation));
  ExportCheck check = check_export(net, network, probe);
  if (!check.loaded) {
    std::fprintf(stderr, "the engine's loader refused %s\n", network.c_str());
    return 1;
  }
  std::fprintf(stderr,
               "wrote %s (%ju bytes); engine against float network on %zu held-out positions: mean difference "
               "%.2f, largest %.1f (engine units); largest transformer sum %.1f; integer forward pass off by at most %.0f\n",
               network.c_str(), std::uintmax_t(std::filesystem::file_size(network, error)), check.positions,
               check.mean_difference, check.max_difference, check.max_sum, check.max_integer_difference);
  return 0;
}
