// The tuning build's UCI options: one spin option per marked search number
// (search/tunable.h), named after it, within its bounds.
#ifdef MARVOLT_TUNE
#include <vector>

#include "frontend/options.h"
#include "search/parameters.h"
#include "search/search.h"
#include "search/thread.h"

namespace marvolt {

namespace {

// The registration index of each number's option, in the order of tunables().
std::vector<unsigned> option_indices;

void on_tunable(const UciOption& option) {
  const auto& list = params::tunables();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (option_indices[i] == option.index()) *list[i].value = int(option.number());
  // The reduction table is computed from ReductionScale, for the pool's threads.
  init_reduction_table(thread_pool.size());
}

}  // namespace

void register_tunable_options(OptionRegistry& registry) {
  option_indices.clear();
  for (const params::Tunable& t : params::tunables()) {
    registry.add(t.name, UciOption::spin(*t.value, t.min, t.max, on_tunable));
    option_indices.push_back(registry[t.name].index());
  }
}

}  // namespace marvolt
#endif
