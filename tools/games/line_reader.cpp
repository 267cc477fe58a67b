/*
 * Splits a stream into lines through a block buffer and, separately, finds where the last whole
 * line of a seekable file ends. next() keeps its buffer position and its end and error flags
 * between calls, and reads ahead of the line it returns. check_text_end() seeks instead, reads
 * only the tail and leaves the stream's position changed.
 */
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
  // A read error discards the partial line; `any` tells an empty line from the end of the stream.
  if (failed_ || !any) return false;
  ++number_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (too_long) damage_ = "longer than any data line";
  else if (line.find('\0') != std::string::npos) damage_ = "a zero byte in the line";
  unterminated_ = !newline;
  return true;
}

StreamEnd check_text_end(std::FILE* in) {
  StreamEnd end;
  if (std::fseek(in, 0, SEEK_END) != 0 || (end.size = std::uint64_t(std::ftell(in))) == std::uint64_t(-1)) {
    end.size = 0;
    end.damage = "cannot be read";
    return end;
  }
  // Only the last line's room is read: the file may be large.
  const std::uint64_t tail = std::min<std::uint64_t>(end.size, LineReader::MaxLineBytes + 1);
  std::string bytes(tail, '\0');
  if (std::fseek(in, long(end.size - tail), SEEK_SET) != 0 || std::fread(bytes.data(), 1, tail, in) != tail) {
    end.damage = "cannot be read";
    return end;
  }
  const std::size_t newline = bytes.rfind('\n');
  // With size 5000 the tail is 1025 bytes from offset 3975; a newline at index 1000 gives whole =
  // 4976, leaving 24 bytes after it.
  end.whole = newline != std::string::npos ? end.size - tail + newline + 1 : tail < end.size ? end.size - tail : 0;
  if (end.whole == end.size) return end;
  if (newline == std::string::npos && tail < end.size) end.damage = "the last line is longer than any data line";
  else if (bytes.find('\0', newline == std::string::npos ? 0 : newline) != std::string::npos)
    end.damage = "a zero byte in the last line";
  else end.cut_off = true;
  return end;
}

}  // namespace marvolt::games
