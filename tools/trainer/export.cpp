/*
 * Moves a network between the trainer's floats and the engine's integer file, and measures how
 * well the two agree. Export and import both pass through QuantisedLayers, copying the same fields
 * in opposite directions, while the transformer's weights are handled row by row. The check reads
 * the written file back and scores samples three ways: with the engine's code, with the trainer's
 * integer pass and with its float pass.
 */
#include "trainer/export.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "board/position.h"
#include "eval/network/layers.h"
#include "eval/network/loader.h"
#include "eval/network/network_writer.h"
#include "eval/network/parameters.h"
#include "games/output_file.h"

namespace marvolt::trainer {

bool export_network(const Network& net, const std::string& path, std::string* error) {
  auto tp = std::make_unique<TransformerParameters>();
  auto lp = std::make_unique<LayerParameters>();
  auto q = std::make_unique<QuantisedLayers>();
  quantise_layers(net, *q);
  // Each copy takes its size from the QuantisedLayers member, so the file-side array must keep the
  // same element type, size and layout. A field added here needs its counterpart in
  // import_network().
  std::memcpy(tp->biases, q->ft_bias, sizeof(q->ft_bias));
  // Each HalfKP row carries its virtual and king-region rows; index 0 of a
  // king block is never active and stays zero.
  for (int king = 0; king < 64; ++king) {
    for (int j = 0; j < Width; ++j) tp->weights[king * KingBlockSize][j] = 0;
    for (int k = 1; k < KingBlockSize; ++k) {
      const std::uint32_t r = std::uint32_t(king * KingBlockSize + k);
      quantised_row(net, r, tp->weights[r]);
    }
  }
  std::memcpy(lp->hidden1_biases, q->b1, sizeof(q->b1));
  std::memcpy(lp->hidden1_weights, q->w1, sizeof(q->w1));
  std::memcpy(lp->hidden2_biases, q->b2, sizeof(q->b2));
  std::memcpy(lp->hidden2_weights, q->w2, sizeof(q->w2));
  lp->output_bias = q->b3;
  std::memcpy(lp->output_weights, q->w3, sizeof(q->w3));
  // Written beside the file and renamed: a network that another program
  // (or the engine) reads is never seen half written.
  std::ostringstream bytes;
  games::OutputFile out;
  // The bytes are formed in memory before the output is opened, so a failure here leaves the path
  // untouched.
  if (!write_network(bytes, *tp, *lp)) {
    if (error) *error = "cannot form the file's bytes";
    return false;
  }
  // The order carries the guarantee: commit() is reached only after the open and the whole write
  // have succeeded.
  if (out.open(path) && out.write(bytes.str()) && out.commit()) return true;
  if (error) *error = out.error();
  return false;
}

bool import_network(const std::string& path, Network& net) {
  std::ifstream in(path, std::ios::binary);
  const NetworkPtr read = in ? read_network(in) : nullptr;
  if (!read) return false;
  const TransformerParameters& tp = read->transformer();
  const LayerParameters& lp = read->layers();
  // Reached only once the file has been read, so a failed import leaves net as it was. The virtual
  // and king-region rows stay zero: the stored rows already include them, and filling them too
  // would count them twice.
  std::fill(net.p.begin(), net.p.end(), 0.0f);
  for (std::uint32_t r = 0; r < std::uint32_t(HalfKPRows); ++r)
    for (int j = 0; j < Width; ++j) net.row(r)[j] = float(tp.weights[r][j]) / ActivationUnit;
  // The same copies as the export, the other way.
  auto q = std::make_unique<QuantisedLayers>();
  std::memcpy(q->ft_bias, tp.biases, sizeof(q->ft_bias));
  std::memcpy(q->b1, lp.hidden1_biases, sizeof(q->b1));
  std::memcpy(q->w1, lp.hidden1_weights, sizeof(q->w1));
  std::memcpy(q->b2, lp.hidden2_biases, sizeof(q->b2));
  std::memcpy(q->w2, lp.hidden2_weights, sizeof(q->w2));
  q->b3 = lp.output_bias;
  std::memcpy(q->w3, lp.output_weights, sizeof(q->w3));
  dequantise_layers(*q, net);
  return true;
}

ExportCheck check_export(const Network& net, const std::string& path, const std::vector<Sample>& samples) {
  ExportCheck check;
  std::ifstream in(path, std::ios::binary);
  const NetworkPtr read = read_network(in);
  check.loaded = read != nullptr;
  if (!check.loaded) return check;
  Forward fw, fq;
  SampleFeatures f;
  auto q = std::make_unique<QuantisedLayers>();
  quantise_layers(net, *q);
  double total = 0;
  for (const Sample& s : samples) {
    // The position is handed a pointer to this state, so the state is declared first and outlives
    // it.
    auto state = std::make_unique<PositionState>();
    Position pos;
    pos.set_from_fen(sample_fen(s), false, state.get(), nullptr);
    const double engine = network_score(pos, *read);
    extract_features(s, f);
    forward(net, f, s.side_to_move, fw);
    for (const auto& lane : fw.acc)
      for (float v : lane) check.max_sum = std::max(check.max_sum, double(std::abs(v)));
    forward_quantised(net, *q, f, s.side_to_move, fq);
    // The integer pass is scaled to the engine's units and rounded before comparing: an engine
    // score of 37 against 36.9999 gives a difference of 0.
    check.max_integer_difference =
        std::max(check.max_integer_difference, std::abs(engine - std::round(double(fq.out) * OutputUnit)));
    // The float output is not rounded, so this difference includes the fractions lost to integers.
    const double diff = std::abs(engine - double(fw.out) * OutputUnit);
    total += diff;
    check.max_difference = std::max(check.max_difference, diff);
    ++check.positions;
  }
  // Without samples the mean keeps its default instead of dividing by zero.
  if (check.positions) check.mean_difference = total / double(check.positions);
  return check;
}

}  // namespace marvolt::trainer
