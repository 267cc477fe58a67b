/*
 * Copies text while repairing its UTF-8. The cleaned loop takes the input from the front:
 * sequence_at checks what stands there, and the loop copies it, blanks it or replaces one bad
 * byte.
 */
#include "referee/record_text.h"

#include <cstdint>

namespace marvolt::referee {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of the text and
// its code point, or 0 for none.
std::size_t sequence_at(std::string_view text, std::uint32_t& code) {
  // The text must not be empty, since the first byte is read unchecked.
  const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return code = lead, 1;
  std::size_t length;
  std::uint32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, least = 0x80, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, least = 0x800, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = 0x10000, code = lead & 0x07;
  else return 0;
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Catches what the bit patterns let through: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes must reach.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string cleaned(std::string_view text, bool printable) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::uint32_t code = 0;
    const std::size_t length = sequence_at(text, code);
    if (!length) {
      out += Replacement;
      // Only one byte goes, so E2 82 41 becomes two replacement characters and the A survives.
      text.remove_prefix(1);
      continue;
    }
    if (printable && (code < 0x20 || (code >= 0x7F && code < 0xA0))) out += ' ';
    else out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string valid_utf8(std::string_view text) { return cleaned(text, false); }
std::string printable_utf8(std::string_view text) { return cleaned(text, true); }

}  // namespace marvolt::referee
