#include "trainer/training.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <thread>

#include "trainer/export.h"
#include "trainer/samples.h"

namespace marvolt::trainer {

namespace {

// A checkpoint that cannot be resumed is never forgotten silently: starting
// at epoch 0 would overwrite the earlier run's networks and checkpoint.
bool refuse_resuming(const std::string& path, const std::string& problem) {
  std::fprintf(stderr,
               "trainer: cannot resume from %s: %s. Give --start-over to begin again from epoch 0, replacing the "
               "networks and the checkpoint of that folder.\n",
               path.c_str(), problem.c_str());
  return false;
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
      if (q) forward_quantised(net, *q, f, samples[i].side_to_move, fw);
      else forward(net, f, samples[i].side_to_move, fw);
      sums[std::size_t(t)] += sample_loss(cfg, samples[i], f.material, fw.out).loss;
    }
  });
  double total = 0;
  for (double s : sums) total += s;
  return n ? total / double(n) : 0.0;
}

// One run from the data to the exported network. The steps keep the order
// and the arithmetic of the original single loop, so that a run trains the
// same weights.
class TrainingRun {
 public:
  explicit TrainingRun(const Config& cfg)
      : cfg_(cfg), checkpoint_(cfg.out + "/checkpoint.bin"), average_path_(cfg.out + "/average.bin") {}

  // Reads the data and starts or resumes the weights; false after a message.
  bool prepare();
  // False after a message when a network or checkpoint could not be written.
  bool train_epoch(int epoch);
  // Writes network.nnue and checks it with the engine's loader.
  bool finish();

  int first_epoch() const { return st_.epoch; }

 private:
  void train_batch(const std::uint32_t* batch, int epoch, float lr, bool quantised, std::vector<double>& losses);
  // Each worker sums and applies the rows of its own range.
  void apply_rows(int t, std::uint32_t first, std::uint32_t last, float lr);
  // Moves the weight average toward the weights over [from, to).
  void blend(std::size_t from, std::size_t to);
  // Where worker t's part of rows [first, last) begins.
  std::uint32_t share(std::uint32_t first, std::uint32_t last, int t) const {
    return first + std::uint32_t(std::size_t(last - first) * std::size_t(t) / std::size_t(workers_));
  }
  bool end_epoch(int epoch, float lr, double train_loss, std::chrono::steady_clock::time_point epoch_start,
                 std::size_t batches);
  // False after a message when the weights or the optimiser hold a number
  // that is not finite: nothing may be written from them.
  bool finite_state(int epoch) const;

  const Config& cfg_;
  const std::string checkpoint_, average_path_;
  std::vector<Sample> samples_;
  std::size_t train_count_ = 0, validation_ = 0;
  const Sample* held_out_ = nullptr;
  Network net_, average_;
  Optimiser opt_;
  TrainingState st_;
  std::unique_ptr<WorkerPool> pool_;
  int workers_ = 1;
  std::vector<Gradients> grads_;
  std::vector<std::uint32_t> order_;
  std::unique_ptr<QuantisedLayers> integer_layers_;
  std::unique_ptr<SummedRows> summed_;
  double epoch_seconds_total_ = 0;
  int epochs_run_ = 0;
};

bool TrainingRun::prepare() {
  std::error_code error;
  std::filesystem::create_directories(cfg_.out, error);
  if (error) {
    std::fprintf(stderr, "trainer: cannot create the output folder %s: %s\n", cfg_.out.c_str(),
                 error.message().c_str());
    return false;
  }

  auto t0 = std::chrono::steady_clock::now();
  if (!load_samples(cfg_.data, samples_, cfg_.threads, cfg_.max_per_file, cfg_.max_skipped)) return false;
  const std::size_t read = samples_.size();
  const std::size_t repeats = cfg_.duplicates ? 0 : remove_duplicates(samples_);
  validation_ = std::min(cfg_.validation, samples_.size() / 10);
  train_count_ = samples_.size() - validation_;
  std::fprintf(stderr, "%zu positions read in %.1f s, %zu of them repeats: %zu for training, %zu held out\n", read,
               seconds_since(t0), repeats, train_count_, validation_);
  // A batch is the smallest unit of training: with fewer positions than
  // one, an epoch would train on nothing and still write a network.
  if (train_count_ < std::size_t(cfg_.batch)) {
    std::fprintf(stderr,
                 "trainer: %zu training positions are fewer than one batch of %d: give more data or a smaller "
                 "--batch\n",
                 train_count_, cfg_.batch);
    return false;
  }

  std::string problem;
  const CheckpointRead resumed =
      cfg_.start_over ? CheckpointRead::Missing : load_checkpoint(checkpoint_, net_, opt_, st_, problem);
  if (resumed == CheckpointRead::Refused) return refuse_resuming(checkpoint_, problem);
  if (resumed == CheckpointRead::Loaded) {
    std::fprintf(stderr, "resuming %s after epoch %d\n", checkpoint_.c_str(), st_.epoch);
  } else if (!cfg_.start.empty()) {
    Optimiser unused;
    TrainingState ignored;
    if (load_checkpoint(cfg_.start, net_, unused, ignored, problem) != CheckpointRead::Loaded &&
        !import_network(cfg_.start, net_)) {
      std::fprintf(stderr, "cannot read %s as a checkpoint (%s) or a network file\n", cfg_.start.c_str(),
                   problem.empty() ? "none there" : problem.c_str());
      return false;
    }
    st_.rng = cfg_.seed;
    std::fprintf(stderr, "starting from the weights of %s\n", cfg_.start.c_str());
  } else {
    initialise(net_, cfg_.seed);
    st_.rng = cfg_.seed;
  }

  net_.use_regions = cfg_.regions;
  // The moving average smooths the last epochs' weights: single snapshots
  // of one run differ noticeably in strength from epoch to epoch.
  average_.use_regions = cfg_.regions;
  if (cfg_.ema > 0) {
    Optimiser unused;
    TrainingState ignored;
    const CheckpointRead read =
        st_.epoch > 0 ? load_checkpoint(average_path_, average_, unused, ignored, problem) : CheckpointRead::Missing;
    if (read == CheckpointRead::Refused) return refuse_resuming(average_path_, problem);
    if (read == CheckpointRead::Loaded)
      std::fprintf(stderr, "resuming the weight average of %s\n", average_path_.c_str());
    else average_.p = net_.p;
  }
  pool_ = std::make_unique<WorkerPool>(cfg_.threads);
  workers_ = pool_->size();
  grads_.resize(static_cast<std::size_t>(workers_));
  order_.resize(train_count_);
  held_out_ = samples_.data() + train_count_;

  integer_layers_ = std::make_unique<QuantisedLayers>();
  summed_ = std::make_unique<SummedRows>();
  quantise_layers(net_, *integer_layers_);
  std::fprintf(stderr, "epoch %d: validation loss %.6f, of the integer network %.6f\n", st_.epoch,
               mean_loss(*pool_, net_, cfg_.loss, held_out_, validation_),
               mean_loss(*pool_, net_, cfg_.loss, held_out_, validation_, integer_layers_.get()));
  return true;
}

bool TrainingRun::train_epoch(int epoch) {
  auto epoch_start = std::chrono::steady_clock::now();
  for (std::uint32_t i = 0; i < train_count_; ++i) order_[i] = i;
  std::mt19937_64 rng(st_.rng + std::uint64_t(epoch) * 0x9E3779B97F4A7C15ULL);
  std::shuffle(order_.begin(), order_.end(), rng);
  const float lr = cfg_.lr * std::pow(cfg_.lr_decay, float(epoch));
  std::vector<double> losses(std::size_t(workers_), 0.0);
  // From --quantised-from on, the forward pass is the engine's integer one,
  // so that the network learns to live with its own rounding.
  const bool quantised = epoch >= cfg_.quantised_from;
  const std::size_t batches = train_count_ / std::size_t(cfg_.batch);
  for (std::size_t b = 0; b < batches; ++b) {
    train_batch(order_.data() + b * std::size_t(cfg_.batch), epoch, lr, quantised, losses);
    // Once the loss is not finite, neither are the weights after the next
    // step: the run stops before an epoch's files could take them.
    if (!std::isfinite(std::accumulate(losses.begin(), losses.end(), 0.0))) {
      std::fprintf(stderr,
                   "trainer: epoch %d, batch %zu: the loss is not finite; stopping without writing this epoch's "
                   "networks or checkpoint\n",
                   epoch + 1, b + 1);
      return false;
    }
    if ((b + 1) % std::max<std::size_t>(1, batches / 5) == 0 && b + 1 < batches)
      std::fprintf(stderr, "  epoch %d: %zu%% (%.0f positions/s)\n", epoch + 1, (b + 1) * 100 / batches,
                   double((b + 1) * std::size_t(cfg_.batch)) / seconds_since(epoch_start));
  }
  double train_loss = 0;
  for (double l : losses) train_loss += l;
  train_loss /= double(std::max<std::size_t>(1, batches * std::size_t(cfg_.batch)));
  return end_epoch(epoch, lr, train_loss, epoch_start, batches);
}

void TrainingRun::train_batch(const std::uint32_t* batch, int epoch, float lr, bool quantised,
                              std::vector<double>& losses) {
  if (quantised) quantise_layers(net_, *integer_layers_);
  // The last step moved the rows: each feature's summed row is refreshed
  // once here instead of being summed from three rows per position.
  pool_->run([&](int t) { sum_rows(net_, *summed_, share(0, HalfKPRows, t), share(0, HalfKPRows, t + 1), quantised); });
  pool_->run([&](int t) {
    Forward fw;
    SampleFeatures f;
    Gradients& g = grads_[std::size_t(t)];
    for (int i = t; i < cfg_.batch; i += workers_) {
      const Sample& s = samples_[batch[i]];
      // Every other epoch sees a position without castling rights
      // mirrored, half of them in each epoch.
      const bool mirror = cfg_.mirror && !s.castling && ((batch[i] ^ std::uint32_t(epoch)) & 1);
      extract_features(s, f, mirror);
      if (quantised) forward_quantised(*integer_layers_, *summed_, f, s.side_to_move, fw);
      else forward(net_, *summed_, f, s.side_to_move, fw);
      LossTerms terms = sample_loss(cfg_.loss, s, f.material, fw.out);
      losses[std::size_t(t)] += terms.loss;
      backward(net_, f, s.side_to_move, fw, terms.d_out / float(cfg_.batch), g);
    }
  });
  ++opt_.step;
  // First the HalfKP rows, whose sums each worker folds into its own copy
  // of the shared virtual and region rows, then (once every HalfKP row is
  // folded) the shared rows; worker 0 also takes the small dense layers.
  pool_->run([&](int t) { apply_rows(t, 0, std::uint32_t(HalfKPRows), lr); });
  pool_->run([&](int t) {
    apply_rows(t, std::uint32_t(HalfKPRows), std::uint32_t(FeatureRows), lr);
    if (t != 0) return;
    std::vector<float>& total = grads_[0].dense;
    for (std::size_t k = 1; k < grads_.size(); ++k) {
      std::vector<float>& d = grads_[k].dense;
      for (std::size_t i = 0; i < total.size(); ++i) total[i] += d[i];
      std::fill(d.begin(), d.end(), 0.0f);
    }
    opt_.update(net_, Layout::ft_bias, Layout::total, total.data(), lr);
    std::fill(total.begin(), total.end(), 0.0f);
    clip_dense(net_);
    blend(Layout::ft_bias, Layout::total);
  });
  if (cfg_.ema > 0)
    pool_->run([&](int t) {
      blend(std::size_t(share(0, FeatureRows, t)) * Width, std::size_t(share(0, FeatureRows, t + 1)) * Width);
    });
}

void TrainingRun::blend(std::size_t from, std::size_t to) {
  if (cfg_.ema <= 0) return;
  const float keep = cfg_.ema, take = 1.0f - cfg_.ema;
  float* a = average_.p.data();
  const float* w = net_.p.data();
  for (std::size_t i = from; i < to; ++i) a[i] = keep * a[i] + take * w[i];
}

void TrainingRun::apply_rows(int t, std::uint32_t first, std::uint32_t last, float lr) {
  // Rows are dealt to the workers in turn, in runs of 64 (one cache line
  // of `touched`), not in one block each: the rows a batch touches crowd
  // into the blocks of the common king squares, and a block each would
  // leave one worker with most of the updates.
  constexpr std::uint32_t Run = 64;
  float sum[Width];
  for (std::uint32_t run = first + Run * std::uint32_t(t); run < last; run += Run * std::uint32_t(workers_))
    for (std::uint32_t r = run; r < std::min(last, run + Run); ++r) {
      bool any = false;
      for (Gradients& g : grads_) {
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
      if (halfkp) fold_row(sum, r, grads_[std::size_t(t)], net_.use_regions);
      // A HalfKP row sees a sixty-fourth of the data its virtual row sees:
      // a smaller step keeps it from learning the games by heart.
      const float row_lr = halfkp ? lr * cfg_.row_lr : lr;
      opt_.update(net_, std::size_t(r) * Width, std::size_t(r + 1) * Width, sum, row_lr);
      // Decay pulls a HalfKP row toward zero, so that what all king
      // squares share is learnt by the virtual rows.
      if (cfg_.row_decay > 0 && halfkp) {
        float* w = net_.row(r);
        const float keep = 1.0f - lr * cfg_.row_decay;
        for (int j = 0; j < Width; ++j) w[j] *= keep;
      }
      clip_row(net_.row(r));
    }
}

bool TrainingRun::end_epoch(int epoch, float lr, double train_loss, std::chrono::steady_clock::time_point epoch_start,
                            std::size_t batches) {
  const double seconds = seconds_since(epoch_start);
  if (!finite_state(epoch + 1)) return false;
  quantise_layers(net_, *integer_layers_);
  const double val_loss = mean_loss(*pool_, net_, cfg_.loss, held_out_, validation_, integer_layers_.get());
  if (!std::isfinite(val_loss)) {
    std::fprintf(stderr, "trainer: epoch %d: the validation loss is not finite; stopping without writing its files\n",
                 epoch + 1);
    return false;
  }
  st_.epoch = epoch + 1;
  // The network of the best epoch so far is kept beside the checkpoint:
  // with little data the validation loss turns up again long before the
  // training loss stops falling.
  // A file that cannot be written ends the run after this epoch's report:
  // going on would train for hours toward networks that are not there.
  bool written = true;
  std::string error;
  auto wrote = [&](bool ok, const std::string& path) {
    if (!ok) std::fprintf(stderr, "trainer: cannot write %s: %s\n", path.c_str(), error.c_str());
    written = written && ok;
  };
  if (val_loss < st_.best_validation) {
    st_.best_validation = val_loss;
    wrote(export_network(net_, cfg_.out + "/best.nnue", &error), cfg_.out + "/best.nnue");
  }
  const std::string epoch_file = cfg_.out + "/epoch-" + std::to_string(st_.epoch);
  wrote(export_network(net_, epoch_file + ".nnue", &error), epoch_file + ".nnue");
  double average_loss = 0;
  if (cfg_.ema > 0) {
    quantise_layers(average_, *integer_layers_);
    average_loss = mean_loss(*pool_, average_, cfg_.loss, held_out_, validation_, integer_layers_.get());
    wrote(export_network(average_, epoch_file + "-ema.nnue", &error), epoch_file + "-ema.nnue");
    wrote(save_checkpoint(average_path_, average_, Optimiser{}, st_, &error), average_path_);
  }
  wrote(save_checkpoint(checkpoint_, net_, opt_, st_, &error), checkpoint_);
  epoch_seconds_total_ += seconds_since(epoch_start);
  ++epochs_run_;
  const double left = epoch_seconds_total_ / epochs_run_ * (cfg_.epochs - st_.epoch);
  std::fprintf(
      stderr,
      "epoch %d/%d: loss %.6f, validation loss (integer network) %.6f, lr %.2e, %.0f positions/s, %.0f s left\n",
      st_.epoch, cfg_.epochs, train_loss, val_loss, double(lr), double(batches * std::size_t(cfg_.batch)) / seconds,
      left);
  if (cfg_.ema > 0)
    std::fprintf(stderr, "epoch %d/%d: validation loss of the weight average %.6f\n", st_.epoch, cfg_.epochs,
                 average_loss);
  return written;
}

bool TrainingRun::finite_state(int epoch) const {
  const bool finite = all_finite(net_.p) && all_finite(opt_.m) && all_finite(opt_.v) && all_finite(average_.p);
  if (!finite)
    std::fprintf(stderr,
                 "trainer: after epoch %d the weights or the optimiser hold numbers that are not finite; stopping "
                 "without writing networks or a checkpoint from them\n",
                 epoch);
  return finite;
}

bool TrainingRun::finish() {
  if (!finite_state(st_.epoch)) return false;
  const std::string network = cfg_.out + "/network.nnue";
  if (std::string error; !export_network(net_, network, &error)) {
    std::fprintf(stderr, "trainer: cannot write %s: %s\n", network.c_str(), error.c_str());
    return false;
  }
  std::vector<Sample> probe(held_out_, held_out_ + std::min(cfg_.check, validation_));
  ExportCheck check = check_export(net_, network, probe);
  if (!check.loaded) {
    std::fprintf(stderr, "the engine's loader refused %s\n", network.c_str());
    return false;
  }
  std::error_code error;
  std::fprintf(
      stderr,
      "wrote %s (%ju bytes); engine against float network on %zu held-out positions: mean difference "
      "%.2f, largest %.1f (engine units); largest transformer sum %.1f; integer forward pass off by at most %.0f\n",
      network.c_str(), std::uintmax_t(std::filesystem::file_size(network, error)), check.positions,
      check.mean_difference, check.max_difference, check.max_sum, check.max_integer_difference);
  return true;
}

}  // namespace

std::string parse_arguments(const std::vector<std::string>& arguments, Config& cfg) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& key = arguments[i];
    if (key == "--start-over") {
      cfg.start_over = true;
      continue;
    }
    if (i + 1 >= arguments.size()) return "missing value for " + key;
    const std::string& value = arguments[++i];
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
    else return "unknown option " + key;
  }
  return cfg.data.empty() ? "no --data file given" : "";
}

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: trainer --data FILE [--data FILE ...] [--out DIR] [--epochs N] [--batch N] [--lr X]\n"
               "               [--lr-decay X] [--quantised-from EPOCH] [--mirror 0|1] [--regions 0|1] [--row-lr X] "
               "[--row-decay X] [--lambda X] [--scale CP] [--threads N] [--validation N]\n"
               "               [--seed N] [--max-per-file N] [--start CHECKPOINT|NETWORK] [--check N] [--duplicates "
               "0|1] [--ema DECAY]\n"
               "               [--max-skipped N: a data file with more unusable lines stops the run]\n"
               "               [--start-over: begin at epoch 0 even where a checkpoint is found]\n"
               "Defaults: --out data/trainer, --epochs 20, --batch 16384, --lr 1e-3, --lr-decay 0.9,\n"
               "--validation 100000 (at most a tenth of the positions), --threads: the cores this process may use "
               "(affinity mask, cgroup quota).\n");
}

int train(const Config& cfg) {
  TrainingRun run(cfg);
  if (!run.prepare()) return 1;
  for (int epoch = run.first_epoch(); epoch < cfg.epochs; ++epoch)
    if (!run.train_epoch(epoch)) return 1;
  return run.finish() ? 0 : 1;
}

}  // namespace marvolt::trainer
