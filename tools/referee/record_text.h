// Text from engines and from input files made fit for the referee's
// records: the PGN, the JSON summary and the report hold valid UTF-8 only,
// whatever bytes an engine wrote.
#pragma once

#include <string>
#include <string_view>

namespace marvolt::referee {

// The text with every byte that is not part of a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF
// included) replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// valid_utf8, and every control character (NUL, line ends, C1 controls)
// a space: one line of printable text.
std::string printable_utf8(std::string_view text);

}  // namespace marvolt::referee
