// The evaluation's start-up tables, filled once before the tests run (after
// the board tables, which test_main.cpp fills).
#include <gtest/gtest.h>

#include "eval/endgame.h"
#include "eval/kpk.h"

namespace marvolt {
namespace {

class EvalTables : public testing::Environment {
 public:
  void SetUp() override {
    init_kpk_bitbase();
    init_endgames();
  }
};

[[maybe_unused]] testing::Environment* const eval_tables = testing::AddGlobalTestEnvironment(new EvalTables);

}  // namespace
}  // namespace marvolt
