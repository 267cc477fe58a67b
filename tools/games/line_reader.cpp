#include "games/line_reader.h"

#include <algorithm>
#include <cstring>

namespace marvolt::games {

bool LineReader::next(std::string& line) {
  line.clear();
  damage_ = nullptr;
  bool any = false, newline = false, too_long = false;
  while (!newline) {
    if (pos_ == end_) {
      if (at_eof_ || failed_) break;
      end_ = std::fread(buffer_.get(), 1, BufferBytes, in_);
      pos_ = 0;
      if (end_ == 0) {
        (std::ferror(in_) ? failed_ : at_eof_) = true;
        break;
      }
    }
    any = true;
    const char* start = buffer_.get() + pos_;
    const char* stop = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    const std::size_t length = stop ? std::size_t(stop - start) : end_ - pos_;
    const std::size_t room = MaxLineBytes - line.size();
    line.append(start, std::min(length, room));
    too_long |= length > room;
    pos_ += length + (stop ? 1 : 0);
    newline = stop != nullptr;
  }
  if (failed_ || !any) return false;
  ++number_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (too_long) damage_ = "longer than any data line";
  else if (line.find('\0') != std::string::npos) damage_ = "a zero byte in the line";
  unterminated_ = !newline;
  return true;
}

}  // namespace marvolt::games
