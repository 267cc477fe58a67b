// Helpers of the network tests: random parameter files built in memory,
// loading them, an owner of positions evaluated with one, and the sums of a perspective computed straight from the
// parameters as the reference for every update path.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/context.h"
#include "eval/network/accumulator.h"
#include "eval/network/loader.h"
#include "eval/network/network_writer.h"
#include "eval/network/parameters.h"

namespace marvolt::test {

// Random parameters. Most transformer weights are small, so that the sums
// of a position spread over and beyond the 0..127 window; one in 64 takes
// any 16-bit value, so that sums also wrap around.
inline void fill_random_parameters(std::uint64_t seed, TransformerParameters& tp, LayerParameters& lp) {
  Xorshift64Star rng(seed);
  auto small = [&](int range) { return int(rng.next() % (2 * range + 1)) - range; };
  for (auto& b : tp.biases) b = std::int16_t(small(60) + 40);
  for (auto& row : tp.weights)
    for (auto& w : row) w = std::int16_t(rng.next() % 64 == 0 ? int(rng.next() & 0xFFFF) - 32768 : small(40));
  for (auto& b : lp.hidden1_biases) b = small(40000);
  for (auto& row : lp.hidden1_weights)
    for (auto& w : row) w = std::int8_t(small(16));
  for (auto& b : lp.hidden2_biases) b = small(3000);
  for (auto& row : lp.hidden2_weights)
    for (auto& w : row) w = std::int8_t(int(rng.next() & 0xFF) - 128);
  lp.output_bias = small(5000);
  for (auto& w : lp.output_weights) w = std::int8_t(int(rng.next() & 0xFF) - 128);
}

inline std::string network_bytes(const TransformerParameters& tp, const LayerParameters& lp,
                                 const std::string& description = ArchitectureDescription) {
  std::ostringstream out(std::ios::binary);
  write_network(out, tp, lp, description);
  return out.str();
}

// The bytes of one random network, made once per test program.
inline const std::string& random_network_file() {
  static const std::string bytes = [] {
    auto tp = std::make_unique<TransformerParameters>();
    auto lp = std::make_unique<LayerParameters>();
    fill_random_parameters(0x5EED, *tp, *lp);
    return network_bytes(*tp, *lp);
  }();
  return bytes;
}

// Reads bytes in memory without copying them.
class ByteStream : std::streambuf, public std::istream {
 public:
  explicit ByteStream(const std::string& bytes) : std::istream(static_cast<std::streambuf*>(this)) {
    char* p = const_cast<char*>(bytes.data());
    setg(p, p, p + bytes.size());
  }
};

inline NetworkPtr read_bytes(const std::string& bytes, std::string name = {}) {
  ByteStream in(bytes);
  return read_network(in, std::move(name));
}

// Whether the network is the random one: its biases and output weights,
// drawn at random, cannot match any other network by chance.
inline bool is_random_network(const Network* net) {
  if (!net) return false;
  const std::string& bytes = random_network_file();
  const std::size_t biases = 16 + std::string_view(ArchitectureDescription).size();
  return std::memcmp(bytes.data() + biases, net->transformer().biases, sizeof(TransformerParameters::biases)) == 0 &&
         std::memcmp(bytes.data() + bytes.size() - HiddenSize, net->layers().output_weights, HiddenSize) == 0;
}

// The random network, read once per test program.
inline const Network& random_network() {
  static const NetworkPtr net = read_bytes(random_network_file());
  return *net;
}

// An owner whose positions evaluate with the network: their moves record
// the pieces they change.
struct NetworkOwner : EvalContext {
  explicit NetworkOwner(const Network& net) { set_network(&net); }
};

// Biases plus the rows of every non-king piece, lane by lane.
struct Sums {
  std::int16_t v[TransformedSize];
  bool operator==(const Sums& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
};

inline Sums reference_sums(const Position& pos, Color c, const Network& net) {
  const TransformerParameters& tp = net.transformer();
  Sums s;
  for (int i = 0; i < TransformedSize; ++i) s.v[i] = tp.biases[i];
  Square ksq = pos.king_square(c);
  for (Square sq = 0; sq < 64; ++sq) {
    Piece pc = pos.piece_on(sq);
    if (pc == NoPiece || type_of(pc) == King) continue;
    const std::int16_t* row = tp.weights[halfkp_index(c, ksq, pc, sq)];
    for (int i = 0; i < TransformedSize; ++i) s.v[i] = std::int16_t(s.v[i] + row[i]);
  }
  return s;
}

inline Sums state_sums(const PositionState* st, Color c) {
  Sums s;
  std::memcpy(s.v, st->accumulator.values[c], sizeof(s.v));
  return s;
}

}  // namespace marvolt::test
