#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support.h"
#include "tablebases/registry.h"

namespace marvolt {
namespace {

TEST(TablebaseRegistry, LooksForEveryCombinationOnce) {
  std::set<std::string> names;
  int count = 0;
  tb::for_each_combination([&](const std::string& n) {
    names.insert(n);
    ++count;
  });
  EXPECT_EQ(count, 1511);
  EXPECT_EQ(names.size(), 1511u);
}

}  // namespace
}  // namespace marvolt
