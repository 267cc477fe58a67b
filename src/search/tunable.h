// The MARVOLT_TUNABLE marker of search/parameters.h. In the release build a
// marked number is a constant; in the tuning build (MARVOLT_TUNE) it is a
// variable that the front end exposes as a UCI spin option of the same
// name, with the list of them here.
#pragma once

#include <type_traits>

// Each marked number is an int within its bounds.
#define MARVOLT_TUNABLE_CHECK(type, value, min, max) \
  static_assert(std::is_same_v<type, int> && (min) <= (value) && (value) <= (max), "an int within its bounds")

#ifdef MARVOLT_TUNE
#include <vector>

namespace marvolt::params {

struct Tunable {
  const char* name;
  int* value;
  int min, max, c_end;
};

// The marked numbers in the order of parameters.h (inline variables of one
// header are initialised in their order of definition).
inline std::vector<Tunable>& tunables() {
  static std::vector<Tunable> list;
  return list;
}
inline bool add_tunable(const char* name, int* value, int min, int max, int c_end) {
  tunables().push_back({name, value, min, max, c_end});
  return true;
}

}  // namespace marvolt::params

// A mutable global in the tuning build only: "setoption" writes it between
// searches (a running search is finished first), the search threads read it.
#define MARVOLT_TUNABLE(type, name, value, min, max, c_end) \
  MARVOLT_TUNABLE_CHECK(type, value, min, max);             \
  inline type name = value;                                 \
  inline const bool name##Listed = add_tunable(#name, &name, min, max, c_end)
#else
#define MARVOLT_TUNABLE(type, name, value, min, max, c_end) \
  MARVOLT_TUNABLE_CHECK(type, value, min, max);             \
  constexpr type name = value
#endif
