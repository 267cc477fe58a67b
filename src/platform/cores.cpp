/*
 * Works out how many cores the process may really use, as the smaller of two limits: the CPUs its
 * affinity mask allows and, on Linux, the CPU time its cgroups grant. Quotas are read as text from
 * the cgroup files, and both cgroup versions pass through one parser of "quota period" lines. A
 * source that is absent or unreadable sets no limit, so the result falls back on the affinity
 * count and is at least 1.
 */
#include "platform/cores.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace marvolt {

namespace {

// Takes the number off the front of text, so that a second call reads the next one. Zero and
// negative values count as no number, which covers the -1 that cgroup v1 gives for "no quota".
std::optional<long long> read_number(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value <= 0) return std::nullopt;
  text.remove_prefix(std::size_t(end - text.data()));
  return value;
}

#if defined(__linux__)
// A file that cannot be opened gives an empty line, which cores_of_cpu_max reads as no limit.
std::string first_line(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The smallest quota on the way from this process's cgroup to the root: a
// limit set on a parent binds its children too.
std::optional<int> cgroup_cores() {
  std::ifstream self("/proc/self/cgroup");
  std::optional<int> cores;
  auto keep = [&](std::optional<int> found) {
    if (found && (!cores || *found < *cores)) cores = found;
  };
  for (std::string line; std::getline(self, line);) {
    if (line.rfind("0::", 0) == 0) {  // cgroup v2
      std::string path = line.substr(3);
      while (true) {
        keep(cores_of_cpu_max(first_line("/sys/fs/cgroup" + path + "/cpu.max")));
        std::size_t parent = path.rfind('/');
        if (path.empty() || path == "/" || parent == std::string::npos) break;
        // "/a/b" becomes "/a", then the empty path, which reads the mount's own cpu.max and ends
        // the loop.
        path.erase(parent);
      }
    } else if (line.find(":cpu,") != std::string::npos || line.find(":cpu:") != std::string::npos ||
               line.find(",cpu:") != std::string::npos) {
      // cgroup v1: the controller's root, which a container sees as its own
      for (const char* folder : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        std::string quota = first_line(std::string(folder) + "/cpu.cfs_quota_us");
        std::string period = first_line(std::string(folder) + "/cpu.cfs_period_us");
        if (!quota.empty() && !period.empty()) keep(cores_of_cpu_max(quota + " " + period));
      }
    }
  }
  return cores;
}
#endif

int affinity_cores() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    // Each round clears the lowest set bit: 1011 takes three rounds.
    for (; process; process &= process - 1) ++count;
    return count;
  }
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  // hardware_concurrency may return 0 when the count is unknown.
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

std::optional<int> cores_of_cpu_max(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  if (line.rfind("max", 0) == 0) return std::nullopt;
  auto quota = read_number(line);
  if (!quota) return std::nullopt;
  auto period = read_number(line);
  if (!period || !line.empty()) return std::nullopt;
  // Rounds up, so a part of a core counts as one: "150000 100000" gives 249999 / 100000 = 2. The
  // upper bound keeps the result within int.
  return int(std::clamp((*quota + *period - 1) / *period, 1LL, 1LL << 20));
}

int usable_cores() {
  int cores = affinity_cores();
#if defined(__linux__)
  if (auto quota = cgroup_cores()) cores = std::min(cores, *quota);
#endif
  return std::max(1, cores);
}

}  // namespace marvolt
