#pragma once
// UTF-8 validity, decided byte by byte as the scanner and the JSON writer need
// it: a byte that does not start a complete, valid sequence is invalid on its own.

#include <cstddef>
#include <string_view>

namespace kestrune {

/// Length (2 to 4) of the valid multi-byte UTF-8 sequence at s[i], or 0 when
/// s[i] does not start one. No overlong forms, surrogates or code points above
/// U+10FFFF are valid. s[i] must be a byte >= 0x80.
int Utf8SequenceLength(std::string_view s, std::size_t i);

/// Whether s holds a byte >= 0x80 (the only case where validity matters).
bool HasNonAscii(std::string_view s);

}  // namespace kestrune
