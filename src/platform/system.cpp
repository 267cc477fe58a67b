#include "platform/system.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <direct.h>  // after <windows.h>, whose types it uses
#else
#include <fcntl.h>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The Windows heap takes large blocks straight from the system already.
void use_fresh_pages_for_large_blocks() {}

// Windows gives huge pages only to processes holding the "lock pages in
// memory" privilege, which an engine started by a GUI does not have: plain
// pages, 2 MiB aligned all the same. Pages fresh from VirtualAlloc are zero
// and take memory only once touched; the block is placed 2 MiB aligned
// inside a region one 2 MiB page larger, whose start is kept just ahead of it.
void* allocate_large(std::size_t size) {
  if (size > SIZE_MAX - 2 * LargePageSize) return nullptr;  // rounding would wrap around
  std::size_t rounded = (size + LargePageSize - 1) / LargePageSize * LargePageSize;
  void* region = VirtualAlloc(nullptr, rounded + LargePageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!region) return nullptr;
  std::uintptr_t block =
      (reinterpret_cast<std::uintptr_t>(region) + sizeof(void*) + LargePageSize - 1) / LargePageSize * LargePageSize;
  reinterpret_cast<void**>(block)[-1] = region;
  return reinterpret_cast<void*>(block);
}

void free_large(void* block) {
  if (block) VirtualFree(static_cast<void**>(block)[-1], 0, MEM_RELEASE);
}

void release_read_only_pages(const void*, std::size_t) {}

void reserve_standard_streams() {}

#else

void record_executable_directory(const char* argument0) {
  std::vector<char> buffer(40000);
  working_directory = getcwd(buffer.data(), buffer.size()) ? buffer.data() : "";
  executable_directory = executable_directory_of(argument0 ? argument0 : "", working_directory);
}

void use_fresh_pages_for_large_blocks() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

#if defined(__EMSCRIPTEN__)

// WebAssembly's memory is one linear block without pages to map or
// return: a large block is an aligned piece of the heap, cleared here.
void* allocate_large(std::size_t size) {
  if (size > SIZE_MAX - LargePageSize) return nullptr;  // rounding would wrap around
  std::size_t rounded = (size + LargePageSize - 1) / LargePageSize * LargePageSize;
  void* block = std::aligned_alloc(LargePageSize, rounded);
  if (block) std::memset(block, 0, rounded);
  return block;
}

void free_large(void* block) { std::free(block); }

void release_read_only_pages(const void*, std::size_t) {}

#else

// Fresh anonymous pages are zero and cost nothing until touched, so callers
// need not clear a new block. The mapping is made one 2 MiB page larger (and
// one small page more) than asked so that an aligned block fits; the slack
// ahead of the block is trimmed to one small page that records the mapping,
// the slack behind it is returned at once.
namespace {
struct LargeMapping {
  void* start;
  std::size_t length;
};
}  // namespace

void* allocate_large(std::size_t size) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  if (size > SIZE_MAX - 2 * LargePageSize - page) return nullptr;  // rounding would wrap around
  std::size_t rounded = (size + LargePageSize - 1) / LargePageSize * LargePageSize;
  std::size_t length = rounded + LargePageSize + page;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(mapped);
  std::uintptr_t block = (start + page + LargePageSize - 1) / LargePageSize * LargePageSize;
  std::uintptr_t head = block - page, end = start + length;
  if (head > start) munmap(mapped, head - start);
  if (end > block + rounded) munmap(reinterpret_cast<void*>(block + rounded), end - block - rounded);
  *reinterpret_cast<LargeMapping*>(head) = {reinterpret_cast<void*>(head), block + rounded - head};
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(block), rounded, MADV_HUGEPAGE);  // only a hint; its result does not matter
#endif
  return reinterpret_cast<void*>(block);
}

void free_large(void* block) {
  if (!block) return;
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  LargeMapping mapping = *reinterpret_cast<LargeMapping*>(static_cast<char*>(block) - page);
  munmap(mapping.start, mapping.length);
}

void release_read_only_pages(const void* data, std::size_t size) {
#if defined(MADV_DONTNEED)
  const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
  (void)data, (void)size;
#endif
}

#endif  // __EMSCRIPTEN__

void reserve_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Read-only: writes to it fail with EBADF, as they did to the closed one.
    int reserved = open("/dev/null", O_RDONLY);
    if (reserved != -1 && reserved != fd) {
      dup2(reserved, fd);
      close(reserved);
    }
  }
}

#endif

}  // namespace marvolt
