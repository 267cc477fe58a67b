/*
 * Checks the count of usable cores from two sides: the parser of a quota line runs over a table of
 * texts, and the live count is held against the hardware's and, on Linux, against a narrowed
 * affinity mask.
 */
#include "platform/cores.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace marvolt {
namespace {

TEST(CoresTest, CpuMaxQuotaRoundsUpAndRefusesWhatItCannotRead) {
  // The quota is divided by the period and rounded up: 150000 / 100000 = 1.5 gives 2, and 1 /
  // 100000 still gives 1.
  const struct {
    const char* line;
    std::optional<int> cores;
  } cases[] = {
      {"max 100000", std::nullopt},
      {"200000 100000", 2},
      {"150000 100000", 2},
      {"50000 100000\n", 1},
      {"1 100000", 1},
      {"1600000 100000", 16},
      {"", std::nullopt},
      {"100000", std::nullopt},
      {"-1 100000", std::nullopt},
      {"abc 100000", std::nullopt},
      {"100000 0", std::nullopt},
      {"100000 100000 7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cores_of_cpu_max(c.line), c.cores) << '"' << c.line << '"';
}

TEST(CoresTest, NeverMoreThanTheMachineHas) {
  int cores = usable_cores();
  EXPECT_GE(cores, 1);
  // The library may return 0 when it cannot tell, which is no bound.
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(unsigned(cores), std::thread::hardware_concurrency());
  }
}

#if defined(__linux__)
// As under "taskset -c <one core>": the machine's count would be wrong.
TEST(CoresTest, AffinityMaskOfOneCoreGivesOne) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  int cores = usable_cores();
  // Put back before the check, so that later tests do not inherit the one-core mask.
  sched_setaffinity(0, sizeof(saved), &saved);
  EXPECT_EQ(cores, 1);
}
#endif

}  // namespace
}  // namespace marvolt
