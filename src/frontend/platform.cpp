#include "frontend/platform.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <direct.h>
#include <malloc.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <vector>

namespace marvolt {

std::string executable_directory;
std::string working_directory;

std::int64_t now_ms() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return std::int64_t(ns.count() / 1000000);
}

std::string executable_directory_of(const std::string& argument0, const std::string& working_dir) {
  std::size_t last = argument0.find_last_of("/\\");
  std::string dir = last == std::string::npos ? "./" : argument0.substr(0, last + 1);
  // Without a known working directory the relative "./" is still usable.
  if (dir.rfind("./", 0) == 0 && !working_dir.empty()) dir = working_dir + dir.substr(1);
  return dir;
}

#if defined(_WIN32)

void record_executable_directory(const char* argument0) {
  std::vector<char> buffer(40000);
  working_directory = _getcwd(buffer.data(), int(buffer.size())) ? buffer.data() : "";
  DWORD length = GetModuleFileNameA(nullptr, buffer.data(), DWORD(buffer.size()));
  std::string program = length > 0 && length < buffer.size() ? std::string(buffer.data(), length)
                                                               : std::string(argument0 ? argument0 : "");
  executable_directory = executable_directory_of(program, working_directory);
}

// Windows gives huge pages only to processes holding the "lock pages in
// memory" privilege, which an engine started by a GUI does not have: plain
// pages, 2 MiB aligned all the same.
void* allocate_large(std::size_t size) {
  if (size > SIZE_MAX - (LargePageSize - 1)) return nullptr;  // rounding would wrap around
  std::size_t rounded = (size + LargePageSize - 1) / LargePageSize * LargePageSize;
  return _aligned_malloc(rounded, LargePageSize);
}

void free_large(void* block) { _aligned_free(block); }

#else

void record_executable_directory(const char* argument0) {
  std::vector<char> buffer(40000);
  working_directory = getcwd(buffer.data(), buffer.size()) ? buffer.data() : "";
  executable_directory = executable_directory_of(argument0 ? argument0 : "", working_directory);
}

void* allocate_large(std::size_t size) {
  if (size > SIZE_MAX - (LargePageSize - 1)) return nullptr;  // rounding would wrap around
  std::size_t rounded = (size + LargePageSize - 1) / LargePageSize * LargePageSize;
  void* block = std::aligned_alloc(LargePageSize, rounded);
#if defined(MADV_HUGEPAGE)
  if (block) madvise(block, rounded, MADV_HUGEPAGE);  // only a hint; its result does not matter
#endif
  return block;
}

void free_large(void* block) { std::free(block); }

#endif

}  // namespace marvolt
