// The KPK bitbase: the count of won placements and known positions.
#include <gtest/gtest.h>

#include "eval/kpk.h"

namespace marvolt {
namespace {

TEST(Kpk, WonPlacementCount) { EXPECT_EQ(kpk_win_count(), 111282); }

}  // namespace
}  // namespace marvolt
