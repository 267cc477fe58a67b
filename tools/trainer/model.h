// The float form of the engine's network: HalfKP 41024 -> 256 x 2 -> 32 ->
// 32 -> 1 with activations clipped to 0..1, the side to move's half first,
// plus the virtual piece-square rows that every king square shares. The
// value scales follow the engine's integer forward pass, so that quantising
// loses only rounding:
//   transformer sums and activations: 1.0 = 127 in the int16 sums;
//   hidden weights: 1.0 = 64 (the int8 weight before the shift by 6);
//   output: 1.0 = OutputUnit engine units of `network_score`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trainer/samples.h"

namespace marvolt::trainer {

// The engine's shape (eval/network/parameters.h).
constexpr int Width = TransformedSize;
constexpr int Inputs = TransformerInputs;
constexpr int Hidden = HiddenSize;

constexpr float ActivationUnit = float(ActivationMax);
constexpr float HiddenWeightUnit = float(1 << ActivationShift);
constexpr float OutputUnit = 600.0f;
// What each quantised type can hold, in float units.
constexpr float HiddenWeightMin = -128.0f / HiddenWeightUnit, HiddenWeightMax = 127.0f / HiddenWeightUnit;
constexpr float OutputWeightScale = OutputUnit * float(OutputDivisor) / ActivationUnit;  // int8 per float unit
constexpr float OutputWeightMin = -128.0f / OutputWeightScale, OutputWeightMax = 127.0f / OutputWeightScale;
// A transformer row is the sum of a HalfKP row and a virtual row; each half
// stays within half of what an int16 can hold.
constexpr float RowWeightLimit = 32767.0f / ActivationUnit / 2.0f;

// All parameters as one flat array of floats, so that the optimiser state
// and the checkpoint handle them uniformly.
struct Layout {
  static constexpr std::size_t rows = std::size_t(FeatureRows) * Width;
  static constexpr std::size_t ft_bias = rows;
  static constexpr std::size_t w1 = ft_bias + Width;  // [Hidden][Inputs]
  static constexpr std::size_t b1 = w1 + Hidden * Inputs;
  static constexpr std::size_t w2 = b1 + Hidden;  // [Hidden][Hidden]
  static constexpr std::size_t b2 = w2 + Hidden * Hidden;
  static constexpr std::size_t w3 = b2 + Hidden;  // [Hidden]
  static constexpr std::size_t b3 = w3 + Hidden;
  static constexpr std::size_t total = b3 + 1;
  static constexpr std::size_t dense = total - ft_bias;  // everything but the rows
};

struct Network {
  std::vector<float> p = std::vector<float>(Layout::total, 0.0f);
  bool use_regions = true;  // whether the king-region rows take part
  float* row(std::uint32_t r) { return p.data() + std::size_t(r) * Width; }
  const float* row(std::uint32_t r) const { return p.data() + std::size_t(r) * Width; }
};

// Random start: small random virtual rows and zero HalfKP rows, around a
// transformer bias of one half, so that most sums start inside the
// clipping window.
void initialise(Network& net, std::uint64_t seed);

// How the label is formed and how the engine turns the output into the
// value the search sees.
struct LossConfig {
  float lambda = 1.0f;      // weight of the search score against the game result
  float scale_cp = 400.0f;  // sigmoid scale, UCI centipawns
};

// Engine units per UCI centipawn, a hundredth of the endgame pawn.
constexpr float ValuePerCentipawn = PawnValueEg / 100.0f;

struct Forward {
  float acc[2][Width];  // transformer sums, by colour
  float x[Inputs];      // clipped, side to move first
  float h1pre[Hidden], h1[Hidden], h2pre[Hidden], h2[Hidden];
  float out;  // network output in OutputUnit
};

void forward(const Network& net, const SampleFeatures& f, int side_to_move, Forward& fw);

// Every HalfKP row already summed with its virtual and king-region rows,
// as float and as the engine's int16, so that a forward pass reads one row
// per active feature instead of three. The sums change with every
// optimiser step (a virtual row stands in 64 of them), but refreshing all
// of them once per batch costs a small part of summing them per position.
// The integer pass that takes them gives the same bits as the one that
// doesn't; the float pass the same values up to the order of float
// additions, which the trainer's fast-math build is free to change.
struct SummedRows {
  std::vector<float> real = std::vector<float>(std::size_t(HalfKPRows) * Width, 0.0f);
  std::vector<std::int16_t> quantised = std::vector<std::int16_t>(std::size_t(HalfKPRows) * Width, 0);
};
// Refreshes HalfKP rows [begin, end): the float sums, or with `quantised`
// the rounded ones.
void sum_rows(const Network& net, SummedRows& rows, std::uint32_t begin, std::uint32_t end, bool quantised);
void forward(const Network& net, const SummedRows& rows, const SampleFeatures& f, int side_to_move, Forward& fw);

// The integer layers the engine runs, rounded from the float weights. The
// export writes exactly these; training through them (the forward pass as
// the engine computes it, the rounding taken as the identity backwards)
// makes the network robust to its own quantisation.
struct QuantisedLayers {
  std::int16_t ft_bias[Width];
  std::int32_t b1[Hidden], b2[Hidden], b3;
  std::int8_t w1[Hidden][Inputs], w2[Hidden][Hidden], w3[Hidden];
};
void quantise_layers(const Network& net, QuantisedLayers& q);
// The reverse for a network read from a file: quantise_layers gives `q` back.
void dequantise_layers(const QuantisedLayers& q, Network& net);
// A transformer weight as the engine stores it.
std::int16_t quantise_row_weight(float w);
// The engine's row for one HalfKP feature: its own row plus its virtual and
// (with regions) king-region rows, summed and rounded.
void quantised_row(const Network& net, std::uint32_t halfkp, std::int16_t* out);
// As `forward`, but computing the engine's integer forward pass; the fields
// of `fw` hold its values scaled back to float units.
void forward_quantised(const Network& net, const QuantisedLayers& q, const SampleFeatures& f, int side_to_move,
                       Forward& fw);
void forward_quantised(const QuantisedLayers& q, const SummedRows& rows, const SampleFeatures& f, int side_to_move,
                       Forward& fw);

// Value in engine units that the search sees for this output: the
// material scaling and the tempo the engine applies, then the fifty-move
// damping.
float engine_value(float out, int material, int rule50);

// Loss of one sample and its derivative by the network output.
struct LossTerms {
  float loss;
  float d_out;
};
LossTerms sample_loss(const LossConfig& cfg, const Sample& s, int material, float out);

// Gradient accumulators of one worker: the dense part, and the transformer
// rows touched by its share of the batch.
struct Gradients {
  std::vector<float> dense = std::vector<float>(Layout::dense, 0.0f);
  std::vector<float> rows = std::vector<float>(Layout::rows, 0.0f);
  std::vector<std::uint8_t> touched = std::vector<std::uint8_t>(FeatureRows, 0);
};

// Adds one position's gradients. The transformer's part goes into the
// HalfKP rows only: the shared rows a HalfKP row stands with take the same
// gradient, and fold_row (or fold_shared_rows) adds it there later, once
// per batch and row instead of once per position and feature.
void backward(const Network& net, const SampleFeatures& f, int side_to_move, const Forward& fw, float d_out,
              Gradients& g);

// The virtual and king-region rows that HalfKP row r = king * KingBlockSize + k
// (k from 1) stands with.
inline std::uint32_t virtual_of(std::uint32_t r) { return std::uint32_t(HalfKPRows) + r % KingBlockSize - 1; }
inline std::uint32_t region_of(std::uint32_t r) {
  return std::uint32_t(HalfKPRows + VirtualRows) + VirtualRows * std::uint32_t(king_region(int(r / KingBlockSize))) +
         r % KingBlockSize - 1;
}
// Adds HalfKP row r's gradient `gradient` into the shared rows of `into`.
void fold_row(const float* gradient, std::uint32_t r, Gradients& into, bool regions);
// fold_row for every touched HalfKP row of g, into g itself.
void fold_shared_rows(Gradients& g, bool regions);

// Adam with bias correction; rows are updated lazily, only when touched.
struct Optimiser {
  std::vector<float> m = std::vector<float>(Layout::total, 0.0f);
  std::vector<float> v = std::vector<float>(Layout::total, 0.0f);
  std::uint64_t step = 0;
  float beta1 = 0.9f, beta2 = 0.999f, epsilon = 1e-8f;

  // Updates [begin, end) of the flat parameters from gradient g (same offsets).
  void update(Network& net, std::size_t begin, std::size_t end, const float* g, float lr);
};

// Keeps every weight within what its quantised type can hold.
void clip_dense(Network& net);
void clip_row(float* row);

// Whether no number is infinite or NaN.
bool all_finite(const std::vector<float>& numbers);

// Checkpoint: the network, the optimiser and where training stood.
struct TrainingState {
  int epoch = 0;
  std::uint64_t rng = 0;
  double best_validation = 1e9;  // lowest validation loss after an epoch so far
};
// Written whole or not at all (beside the file, then renamed); the reason
// of a failure goes to `error` when given.
bool save_checkpoint(const std::string& path, const Network& net, const Optimiser& opt, const TrainingState& st,
                     std::string* error = nullptr);
// Missing: no file at `path`. Refused, with `problem` saying why: not a
// checkpoint, an older form or another network layout, cut short, longer
// than a checkpoint, a check sum that does not match, a number that is not
// finite. Nothing changes unless the whole file is loaded.
enum class CheckpointRead { Loaded, Missing, Refused };
CheckpointRead load_checkpoint(const std::string& path, Network& net, Optimiser& opt, TrainingState& st,
                               std::string& problem);

}  // namespace marvolt::trainer
