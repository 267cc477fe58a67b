// Parameter file reading and the choice of the place a network comes from.
#include "eval/network/loader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <streambuf>
#include <utility>

#include "eval/network/accumulator.h"
#include "eval/network/parameters.h"
#include "platform/system.h"

// The default network's bytes and their count, placed in read-only data by
// embedded_network.S.
extern "C" const unsigned char marvolt_embedded_network_data[];
extern "C" const std::uint32_t marvolt_embedded_network_size;

namespace marvolt {

namespace {

template <typename T>
bool read_value(std::istream& in, T& value) {
  unsigned char bytes[sizeof(T)];
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T))) return false;
  std::make_unsigned_t<T> u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) u |= std::make_unsigned_t<T>(bytes[i]) << (8 * i);
  value = static_cast<T>(u);
  return true;
}

// Little-endian values straight into the block, swapped only on a
// big-endian host.
template <typename T>
bool read_array(std::istream& in, T* values, std::size_t count) {
  if (!in.read(reinterpret_cast<char*>(values), std::streamsize(count * sizeof(T)))) return false;
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
    for (std::size_t i = 0; i < count; ++i) {
      auto* bytes = reinterpret_cast<unsigned char*>(&values[i]);
      for (std::size_t lo = 0, hi = sizeof(T) - 1; lo < hi; ++lo, --hi) std::swap(bytes[lo], bytes[hi]);
    }
  return true;
}

bool read_into(std::istream& in, TransformerParameters& tp, LayerParameters& lp) {
  std::uint32_t version, architecture, description_length, hash;
  if (!read_value(in, version) || !read_value(in, architecture) || !read_value(in, description_length) ||
      version != NetworkVersion)
    return false;
  in.ignore(std::streamsize(description_length));
  if (in.gcount() != std::streamsize(description_length) || !in || architecture != ArchitectureHash) return false;

  if (!read_value(in, hash) || hash != TransformerHash) return false;
  if (!read_array(in, tp.biases, TransformedSize) ||
      !read_array(in, &tp.weights[0][0], std::size_t(HalfKPFeatureCount) * TransformedSize))
    return false;

  if (!read_value(in, hash) || hash != LayerStackHash) return false;
  if (!read_array(in, lp.hidden1_biases, HiddenSize) ||
      !read_array(in, &lp.hidden1_weights[0][0], std::size_t(HiddenSize) * TransformerInputs))
    return false;
  if (!read_array(in, lp.hidden2_biases, HiddenSize) ||
      !read_array(in, &lp.hidden2_weights[0][0], std::size_t(HiddenSize) * HiddenSize))
    return false;
  if (!read_value(in, lp.output_bias) || !read_array(in, lp.output_weights, HiddenSize)) return false;

  return in.peek() == std::char_traits<char>::eof();
}

// A read-only stream buffer over bytes in memory, so that the embedded
// network is read exactly like a file. The transformer block is used from
// its own 2 MiB pages, not from the executable's small ones (which would
// cost a tenth of the network's speed in address translation), so what a
// large read has copied is given back at once: the network then holds its
// 20 MiB once, not twice.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(const unsigned char* data, std::size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }

 protected:
  std::streamsize xsgetn(char* out, std::streamsize count) override {
    constexpr std::streamsize Step = std::streamsize(1) << 21;
    count = std::min(count, std::streamsize(egptr() - gptr()));
    for (std::streamsize done = 0; done < count;) {
      const std::streamsize step = std::min(count - done, Step);
      std::memcpy(out + done, gptr(), std::size_t(step));
      if (count > Step) release_read_only_pages(gptr(), std::size_t(step));
      gbump(int(step));
      done += step;
    }
    return count;
  }
};

}  // namespace

void Network::LargeBlockDeleter::operator()(TransformerParameters* p) const { free_large(p); }

// Builds networks: the one place that fills a Network's blocks.
class NetworkReader {
 public:
  // The transformer block is read by every evaluation: a large block, 2 MiB
  // aligned and backed by huge pages where the system allows, to spare
  // translation misses. The blocks are not zeroed first: every byte that is
  // ever read comes from the file.
  static NetworkPtr read(std::istream& in, std::string name) {
    auto net = std::make_shared<Network>();
    net->transformer_.reset(static_cast<TransformerParameters*>(allocate_large(sizeof(TransformerParameters))));
    net->layers_.reset(new (std::nothrow) LayerParameters);
    if (!net->transformer_ || !net->layers_ || !read_into(in, *net->transformer_, *net->layers_)) return nullptr;
    net->name_ = std::move(name);
    return net;
  }
};

NetworkPtr read_network(std::istream& in, std::string name) { return NetworkReader::read(in, std::move(name)); }

EmbeddedNetwork embedded_network() {
  return {marvolt_embedded_network_data, std::size_t(marvolt_embedded_network_size)};
}

NetworkPtr builtin_network() {
  static std::mutex mutex;
  static NetworkPtr builtin;
  std::lock_guard lock(mutex);
  if (!builtin) {
    EmbeddedNetwork net = embedded_network();
    MemoryBuffer buffer(net.data, net.size);
    std::istream stream(&buffer);
    builtin = read_network(stream, DefaultNetworkName);
  }
  return builtin;
}

NetworkCheck inspect_network(bool use_nnue, const Network* network, const std::string& eval_file) {
  if (!use_nnue) return {{"info string classical evaluation enabled"}, true};
  if (network && network->name() == eval_file)
    return {{"info string NNUE evaluation using " + eval_file + " enabled"}, true};
  const std::string prefix = "info string ERROR: ";
  return {{prefix + "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible with "
                    "the engine must be available.",
           prefix + "The option is set to true, but the network file " + eval_file + " was not loaded successfully.",
           prefix + "The UCI option EvalFile might need to specify the full path, including the directory name, "
                    "to the network file.",
           prefix + "The default net can be downloaded from: https://nets.marvolt.invalid/api/nn/" + DefaultNetworkName,
           prefix + "The engine will be terminated now."},
          false};
}

namespace {

// Only a regular file can hold a network: opening a FIFO would block the
// command loop until another process wrote to it, and a device may never
// end. A name with a NUL byte would be cut short by the system calls and
// name some other file.
bool is_network_file(const std::string& path) {
  std::error_code error;
  return path.find('\0') == std::string::npos && std::filesystem::is_regular_file(path, error);
}

}  // namespace

NetworkPtr load_network(const std::string& eval_file, const std::string& executable_directory, NetworkPtr held) {
  if (held && held->name() == eval_file) return held;
  if (eval_file == DefaultNetworkName)
    if (NetworkPtr builtin = builtin_network()) return builtin;
  for (const std::string& place : {std::string(), executable_directory}) {
    const std::string path = place + eval_file;
    if (!is_network_file(path)) continue;
    std::ifstream file(path, std::ios::binary);
    if (NetworkPtr net = read_network(file, eval_file)) return net;
  }
  return nullptr;
}

}  // namespace marvolt
