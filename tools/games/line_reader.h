// The lines of a text data file, each whole. A line longer than any data
// line or one holding a zero byte comes back marked as damaged, with its
// number, instead of being cut into pieces or passed on as if sound, so
// that the readers can count and name it. A last line without its newline
// is marked too: where it does not read as data, a writer stopped in the
// middle of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "games/stream_end.h"

namespace marvolt::games {

class LineReader {
 public:
  // Longer lines are damage: a position line is well under 200 bytes.
  static constexpr std::size_t MaxLineBytes = 1024;

  explicit LineReader(std::FILE* in) : in_(in), buffer_(std::make_unique<char[]>(BufferBytes)) {}

  // The next line without its line end ("\n", "\r\n"); false at the end of
  // the stream or on a read error (then failed()).
  bool next(std::string& line);
  // Why the line just read cannot be data, or nullptr: too long (`line`
  // holds its first MaxLineBytes) or a zero byte.
  const char* damage() const { return damage_; }
  // The line just read ends the stream without a newline; where it does
  // not read as data, it is named so.
  bool unterminated() const { return unterminated_; }
  static constexpr const char* CutOff = "cut off: the file ends inside this line";
  std::uint64_t number() const { return number_; }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t BufferBytes = 1 << 16;
  std::FILE* in_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool at_eof_ = false, failed_ = false, unterminated_ = false;
  const char* damage_ = nullptr;
  std::uint64_t number_ = 0;
};

// How a text file ends: in a newline, or in a line cut off (no longer than
// a line may be), or in something that is not a line (damage).
StreamEnd check_text_end(std::FILE* in);

}  // namespace marvolt::games
