// A file written whole or not at all. The bytes go to a temporary file
// beside the destination ("NAME.part-PID"), which takes the destination's
// place only once every write, the flush to the disk and the close have
// succeeded; until then, and after any failure, the destination keeps what
// it held, and a failed or abandoned temporary file is removed. A
// destination that cannot be replaced (a device such as /dev/null, a pipe,
// standard output) is written directly; when that is a regular file, each
// write() counts as one record, and a failed write cuts the file back to
// the end of what was written before it, so that it never ends in half a
// record.
#pragma once

#include <cstddef>
#include <string>

namespace marvolt::games {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // False, with error(), when the destination is a folder or the temporary
  // file cannot be made.
  bool open(const std::string& path);
  bool open_standard_output();
  // False once any write has failed; the first failure's reason stays.
  bool write(const char* data, std::size_t size);
  bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
  // Puts the file in place; false, with error(), when any write failed, and
  // then the destination is untouched.
  bool commit();
  // Drops what was written (the destination keeps its old content).
  void abandon();
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);
  bool put(const char* data, std::size_t size);
  bool flush();

  std::string path_, temporary_, buffer_;
  int fd_ = -1;
  bool owned_ = false;  // the descriptor is this file's to close
  std::string error_;
};

// Appends `size` bytes to the file open for appending as `fd`, whole or not
// at all: after a failed write (a full disk, a file size limit) the file is
// cut back to its length before, so that it never ends in half a line or
// half a game. False, with the reason in `error`.
bool append_whole(int fd, const char* data, std::size_t size, std::string& error);

// A file size limit (ulimit -f) then fails a write with EFBIG, as a full
// disk does, instead of ending the program with SIGXFSZ before it can
// remove its temporary file or say what happened. For the start of every
// tool that writes files.
void fail_writes_past_size_limit();

}  // namespace marvolt::games
