// The network's architecture, the constants of its parameter file and the
// two parameter blocks: the feature transformer (biases and one weight row
// per HalfKP feature) and the three affine layers behind it, which a
// Network (eval/network/network.h) holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "eval/network/accumulator.h"

namespace marvolt {

// HalfKP: one block of 641 features per king square.
constexpr int KingBlockSize = 641;
constexpr int HalfKPFeatureCount = 64 * KingBlockSize;  // 41024
constexpr int TransformerInputs = 2 * TransformedSize;  // both perspectives, side to move first
constexpr int HiddenSize = 32;
// Activations are shifted down by this many bits before clipping to
// 0..ActivationMax, the transformer's sums clipped to the same range.
constexpr int ActivationShift = 6;
constexpr int ActivationMax = 127;
constexpr int OutputDivisor = 16;

// Parameter file constants.
constexpr std::uint32_t NetworkVersion = 0x7AF32F16;
constexpr std::uint32_t TransformerHash = 0x5D69D7B8;
constexpr std::uint32_t LayerStackHash = 0x63337156;
constexpr std::uint32_t ArchitectureHash = TransformerHash ^ LayerStackHash;  // 0x3E5AA6EE
static_assert(ArchitectureHash == 0x3E5AA6EE);

// The file name of the network built into the engine, given by the build.
constexpr const char* DefaultNetworkName = MARVOLT_DEFAULT_NETWORK_NAME;

constexpr const char* ArchitectureDescription =
    "Features=HalfKP(Friend)[41024->256x2],Network=AffineTransform[1<-32](ClippedReLU[32](AffineTransform[32<-32]"
    "(ClippedReLU[32](AffineTransform[32<-512](InputSlice[512(0:512)])))))";
static_assert(std::string_view(ArchitectureDescription).size() == 177);

// Biases and feature-major weights in file order; the block starts on a
// 2 MiB boundary, so every 512-byte row is aligned for vector loads.
struct TransformerParameters {
  std::int16_t biases[TransformedSize];
  std::int16_t weights[HalfKPFeatureCount][TransformedSize];
};
static_assert(sizeof(TransformerParameters) == 21004800);

// Output-major weights: row o holds the input weights of output o.
struct alignas(64) LayerParameters {
  alignas(64) std::int32_t hidden1_biases[HiddenSize];
  alignas(64) std::int8_t hidden1_weights[HiddenSize][TransformerInputs];
  alignas(64) std::int32_t hidden2_biases[HiddenSize];
  alignas(64) std::int8_t hidden2_weights[HiddenSize][HiddenSize];
  alignas(64) std::int32_t output_bias;
  alignas(64) std::int8_t output_weights[HiddenSize];
};

// Bytes of a parameter file whose description has the given length.
constexpr std::size_t network_file_size(std::size_t description_length) {
  return 12 + description_length + 4 + sizeof(TransformerParameters) + 4 + HiddenSize * (4 + TransformerInputs) +
         HiddenSize * (4 + HiddenSize) + 4 + HiddenSize;
}
constexpr std::size_t DefaultNetworkSize = 21022697;
static_assert(network_file_size(177) == DefaultNetworkSize);

}  // namespace marvolt
