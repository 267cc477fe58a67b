// Writing a parameter file in the layout the loader reads: used by the tool
// that makes the default network and by tests that need other networks.
// Header-only, so that the build-time tool needs no engine library.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

#include "eval/network/parameters.h"

namespace marvolt {

namespace network_writer_detail {

template <typename T>
void write_le(std::ostream& out, T value) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(value);
  char bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = char((u >> (8 * i)) & 0xFF);
  out.write(bytes, sizeof(T));
}

// Little-endian whatever the host, through a small buffer so that writing
// the 10.5 million transformer weights stays quick.
template <typename T>
void write_all(std::ostream& out, const T* values, std::size_t count) {
  using U = std::make_unsigned_t<T>;
  char buffer[1 << 14];
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    U u = static_cast<U>(values[i]);
    for (std::size_t b = 0; b < sizeof(T); ++b) buffer[used++] = char((u >> (8 * b)) & 0xFF);
    if (used == sizeof(buffer)) {
      out.write(buffer, std::streamsize(used));
      used = 0;
    }
  }
  out.write(buffer, std::streamsize(used));
}

}  // namespace network_writer_detail

// Writes the whole file; returns false when the stream failed.
inline bool write_network(std::ostream& out, const TransformerParameters& transformer, const LayerParameters& layers,
                          const std::string& description = ArchitectureDescription) {
  using namespace network_writer_detail;
  write_le(out, NetworkVersion);
  write_le(out, ArchitectureHash);
  write_le(out, std::uint32_t(description.size()));
  out.write(description.data(), std::streamsize(description.size()));
  write_le(out, TransformerHash);
  write_all(out, transformer.biases, TransformedSize);
  write_all(out, &transformer.weights[0][0], std::size_t(HalfKPFeatureCount) * TransformedSize);
  write_le(out, LayerStackHash);
  write_all(out, layers.hidden1_biases, HiddenSize);
  write_all(out, &layers.hidden1_weights[0][0], std::size_t(HiddenSize) * TransformerInputs);
  write_all(out, layers.hidden2_biases, HiddenSize);
  write_all(out, &layers.hidden2_weights[0][0], std::size_t(HiddenSize) * HiddenSize);
  write_le(out, layers.output_bias);
  write_all(out, layers.output_weights, HiddenSize);
  return bool(out);
}

}  // namespace marvolt
