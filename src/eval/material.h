// Material table: per-thread cache of material-only evaluation terms.
#pragma once

namespace marvolt {

struct MaterialCache {};

}  // namespace marvolt
