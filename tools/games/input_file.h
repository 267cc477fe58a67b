// A data file opened for reading, plain or, for names ending in ".xz",
// through "xz -dc" started without a shell, so that no file name is ever
// interpreted as a command. A folder is not a data file: refused, rather
// than read as empty.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace marvolt::games {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(false); }

  // False, with error(), when the file cannot be opened.
  bool open(const std::string& path);
  std::FILE* stream() const { return in_; }
  const std::string& error() const { return error_; }
  // Closes the file; false when the decompressor failed. With `early`, the
  // reader stopped before the end, and the decompressor is stopped too.
  bool close(bool early);

  // The whole file into `out`; false when it cannot be read, with the
  // reason in `error` when given.
  static bool read_all(const std::string& path, std::string& out, std::string* error = nullptr);

 private:
  std::FILE* in_ = nullptr;
  pid_t child_ = -1;
  std::string error_;
};

bool has_suffix(const std::string& text, const std::string& suffix);

}  // namespace marvolt::games
