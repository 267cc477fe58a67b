// Whole files mapped read-only into memory (the tablebase files), and the
// check that a path names a regular file. Linux and Windows.
#pragma once

#include <cstdint>
#include <string>

namespace marvolt {

// True for an existing regular file; false for folders, devices and
// missing paths.
bool is_regular_file(const std::string& path);

// A file opened read-only for mapping. Other processes may read it
// meanwhile, as a GUI's second engine does with the same tables.
class MappableFile {
 public:
  explicit MappableFile(const std::string& path);
  ~MappableFile();
  MappableFile(const MappableFile&) = delete;
  MappableFile& operator=(const MappableFile&) = delete;

  bool is_open() const { return open_; }
  std::uint64_t size() const { return size_; }

  // The whole file, advised for random access where the system takes such
  // advice; or null. The mapping outlives this object: unmap_file ends it.
  void* map();

 private:
  std::intptr_t handle_ = -1;  // the Windows handle or the POSIX descriptor
  bool open_ = false;
  std::uint64_t size_ = 0;
};

// Ends a mapping made by MappableFile::map, given its base and file size.
void unmap_file(void* base, std::uint64_t length);

}  // namespace marvolt
