#pragma once
// Text in the charsets mail and UTF-16 files come in, as UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

/// Appends the UTF-8 form of codePoint to *out; a surrogate or a value above
/// U+10FFFF appends U+FFFD.
void AppendUtf8(char32_t codePoint, std::string* out);

/// Appends UTF-16 code units (big-endian when bigEndian) to *out as UTF-8: a
/// surrogate pair as one character, a surrogate without its pair and an odd
/// last byte as U+FFFD. Returns false, with *out cut short, as soon as *out
/// would grow past maxSize bytes.
bool AppendUtf16AsUtf8(std::string_view bytes, bool bigEndian, std::size_t maxSize,
                       std::string* out);

/// bytes, text in the charset a MIME header names ("ISO-8859-1", "utf-8"),
/// as UTF-8. UTF-8, US-ASCII, ISO-8859-1 (read as Windows-1252, as mail
/// programs and browsers do), Windows-1252 and UTF-16 are converted here, any
/// other charset by the system; bytes that are not valid in their charset
/// become U+FFFD. With no charset, or one nobody knows, the bytes are taken
/// as they are.
std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);

}  // namespace kestrune
