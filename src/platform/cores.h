// How many processor cores this process may use: the cores of its affinity
// mask (taskset, a container's cpuset, Windows' process affinity) and, on
// Linux, no more than its control group's processor quota allows. Work that
// scales with the cores (table clearing, data generation, training) sizes
// itself by this rather than by the machine's core count, which ignores
// both limits.
#pragma once

#include <optional>
#include <string_view>

namespace marvolt {

// At least 1.
int usable_cores();

// The cores a cgroup v2 "cpu.max" line ("<quota> <period>" in microseconds,
// or "max <period>") allows: the quota over the period, rounded up; none for
// "max" or a line that cannot be read.
std::optional<int> cores_of_cpu_max(std::string_view line);

}  // namespace marvolt
