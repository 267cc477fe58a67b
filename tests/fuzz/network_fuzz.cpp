// libFuzzer target for the network file reader. A whole file is 21 MB, too
// big to mutate, so an input is a patch on the embedded default network:
//   4 bytes   signed little-endian change of the file length (truncation,
//             or extension by zero bytes)
//   2 bytes   little-endian length H of the head
//   H bytes   replace the first bytes of the file (version, hashes,
//             description, the first transformer biases)
//   the rest  replaces the last bytes of the resized file (the layer-stack
//             hash and the small layers lie in its last 17.7 kB)
// The patched file is read through a stream buffer without being copied. A
// refused file gives no network; an accepted one must
// evaluate without fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <streambuf>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/network/layers.h"
#include "eval/network/loader.h"
#include "eval/network/parameters.h"

using namespace marvolt;

namespace {

// The base bytes with a head and a tail laid over them, resized.
class PatchedFile : public std::streambuf {
 public:
  PatchedFile(const unsigned char* base, std::size_t base_size, const unsigned char* head, std::size_t head_size,
              const unsigned char* tail, std::size_t tail_size, std::size_t size)
      : base_(base),
        base_size_(base_size),
        head_(head),
        head_size_(std::min(head_size, size)),
        tail_(tail),
        tail_size_(tail_size),
        size_(size) {}

 protected:
  int_type underflow() override {
    std::size_t p = offset_ + std::size_t(egptr() - eback());
    if (p >= size_) return traits_type::eof();
    const std::size_t tail_start = std::max(head_size_, size_ >= tail_size_ ? size_ - tail_size_ : 0);
    const unsigned char* src;
    std::size_t end;
    if (p < head_size_) {
      src = head_ + p;
      end = head_size_;
    } else if (p >= tail_start) {
      src = tail_ + (p + tail_size_ - size_);
      end = size_;
    } else if (p < base_size_) {
      src = base_ + p;
      end = std::min(base_size_, tail_start);
    } else {
      src = Zeros;
      end = std::min(tail_start, p + sizeof(Zeros));
    }
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(src));
    offset_ = p;
    setg(begin, begin, begin + (end - p));
    return traits_type::to_int_type(*begin);
  }

 private:
  static constexpr unsigned char Zeros[4096] = {};
  const unsigned char* base_;
  std::size_t base_size_;
  const unsigned char* head_;
  std::size_t head_size_;
  const unsigned char* tail_;
  std::size_t tail_size_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/8/8/8/8/6k1/6p1/6K1 w - - 0 1",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  init_board_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const EmbeddedNetwork net = embedded_network();
  const std::int32_t change = std::int32_t(std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                           std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24);
  const std::int64_t length =
      std::clamp<std::int64_t>(std::int64_t(net.size) + change, 0, std::int64_t(net.size) + 65536);
  const std::size_t head_size = std::min<std::size_t>(data[4] | data[5] << 8, size - 6);
  const std::uint8_t* head = data + 6;
  const std::uint8_t* tail = head + head_size;
  const std::size_t tail_size = size - 6 - head_size;

  PatchedFile file(net.data, net.size, head, head_size, tail, tail_size, std::size_t(length));
  std::istream in(&file);
  const NetworkPtr read = read_network(in);
  if (!read) return 0;
  for (const char* fen : Fens) {
    PositionState st;
    Position pos;
    pos.set_from_fen(fen, false, &st, nullptr);
    network_score(pos, *read);
  }
  return 0;
}
