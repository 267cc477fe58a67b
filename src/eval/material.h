// Material table: everything the classical evaluation derives from the
// material alone (game phase, imbalance, default scale factors, the choice
// of endgame evaluators), computed once per material configuration and kept
// in a per-thread cache keyed by the material key.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "board/types.h"
#include "eval/endgame.h"

namespace marvolt {

class Position;

constexpr Value MidgameMaterialLimit = 15258;
constexpr Value EndgameMaterialLimit = 3915;

struct MaterialInfo {
  HashKey key;
  const EndgameBase<Value>* evaluator;         // replaces the whole evaluation
  const EndgameBase<ScaleFactor>* scaling[2];  // per stronger colour
  std::int16_t imbalance;                      // applies to both phases
  std::uint8_t factor[2];                      // default scale factor per stronger colour
  int phase;                                   // 0 endgame ... 128 middlegame

  // The scale factor for the stronger colour: its evaluator's verdict unless
  // it declines, else the default factor.
  int scale_factor(const Position& pos, Color strong) const {
    if (scaling[strong]) {
      ScaleFactor sf = scaling[strong]->apply(pos);
      if (sf != NoScale) return sf;
    }
    return factor[strong];
  }
};

// One record per slot, addressed by the low bits of the material key. The
// records live on the heap so that a thread object stays small.
class MaterialCache {
 public:
  static constexpr int Size = 8192;
  // Zero from the system: a record takes memory once a lookup writes it.
  MaterialCache() : entries_(static_cast<MaterialInfo*>(std::calloc(Size, sizeof(MaterialInfo)))) {
    if (!entries_) throw std::bad_alloc();
  }
  MaterialInfo& slot(HashKey key) { return entries_[key & (Size - 1)]; }
  void clear() { std::fill(entries_.get(), entries_.get() + Size, MaterialInfo{}); }

 private:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<MaterialInfo[], FreeDeleter> entries_;
};

// The record for the position's material, computed on a miss. It stays valid
// until the next lookup in the same cache that maps to the same slot.
MaterialInfo& lookup_material(const Position& pos, MaterialCache& cache);

}  // namespace marvolt
