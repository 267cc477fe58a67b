// How a data file ends, for a writer about to append to it: after its
// whole records or lines (`whole` bytes of `size`), nothing; the start of
// one record or line, cut off, which is what a writer stopped in the middle
// leaves and what an appender drops; or damage, which nobody should append
// after or cut away.
#pragma once

#include <cstdint>
#include <string>

namespace marvolt::games {

struct StreamEnd {
  std::uint64_t whole = 0, size = 0;
  bool cut_off = false;
  std::string damage;  // what is wrong at byte `whole`; empty for none
};

}  // namespace marvolt::games
