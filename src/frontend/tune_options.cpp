// The tuning build's UCI options: one spin option per marked search number
// (search/tunable.h), named after it, within its bounds. The engine attaches
// what a change does (the number set, the tables made from it computed
// again); the numbers themselves are the process's, shared by its engines.
#ifdef MARVOLT_TUNE
#include "frontend/options.h"
#include "search/parameters.h"

namespace marvolt {

void register_tunable_options(OptionRegistry& registry) {
  for (const params::Tunable& t : params::tunables()) registry.add(t.name, UciOption::spin(*t.value, t.min, t.max));
}

}  // namespace marvolt
#endif
