/*
 * Opens a file read-only, records its size and maps the whole of it, once with the Windows API and
 * once with POSIX calls. The constructor does not throw on failure: it leaves open_ false, and
 * map() then returns null. A mapping stays valid after its MappableFile is destroyed, so whoever
 * called map() keeps the base and the size for unmap_file.
 */
#include "platform/mapped_file.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace marvolt {

#if defined(_WIN32)

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

bool is_regular_file(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

MappableFile::MappableFile(const std::string& path) {
  // FILE_SHARE_READ alone lets others read the file but refuses them write or delete access while
  // this handle is open.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    return;
  }
  // Stored only once the size is known, so an open object has both a valid handle and a valid
  // size.
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  size_ = std::uint64_t(size.QuadPart);
  open_ = true;
}

MappableFile::~MappableFile() {
  if (open_) CloseHandle(as_handle(handle_));
}

// The view keeps the mapping object alive.
void* MappableFile::map() {
  if (!open_) return nullptr;
  HANDLE mapping = CreateFileMappingA(as_handle(handle_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return nullptr;
  // A length of 0 maps from the offset to the end of the file.
  void* base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);
  return base;
}

void unmap_file(void* base, std::uint64_t) { UnmapViewOfFile(base); }

#else

bool is_regular_file(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file counts as one.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

MappableFile::MappableFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd == -1) return;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
  size_ = std::uint64_t(info.st_size);
  open_ = true;
}

MappableFile::~MappableFile() {
  if (open_) ::close(int(handle_));
}

// Shared, so that every process reading the same tables shares the pages.
void* MappableFile::map() {
  if (!open_) return nullptr;
  // A length of 0 makes mmap fail, so an empty file opens but maps to null.
  void* base = mmap(nullptr, size_, PROT_READ, MAP_SHARED, int(handle_), 0);
  if (base == MAP_FAILED) return nullptr;
  madvise(base, size_, MADV_RANDOM);
  return base;
}

void unmap_file(void* base, std::uint64_t length) { munmap(base, length); }

#endif

}  // namespace marvolt
