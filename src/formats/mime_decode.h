#pragma once
// The encodings of MIME: base64 and quoted-printable bodies, and the
// encoded-words of header fields. Every decoder takes any bytes at all and
// decodes what it can; none fails.

#include <string>
#include <string_view>

namespace kestrune {

/// The bytes base64 text stands for. Characters outside the alphabet (line
/// ends) are passed over; "=" ends a group of four, so padded pieces may
/// follow one another; a group cut short gives the whole bytes it holds.
std::string DecodeBase64(std::string_view text);

/// The bytes quoted-printable text stands for: "=XX" is one byte, "=" at the
/// end of a line joins it to the next, the blanks that end a line are
/// dropped, and an "=" that begins neither stays as it is.
std::string DecodeQuotedPrintable(std::string_view text);

/// A header field's value with its RFC 2047 encoded-words
/// ("=?ISO-8859-1?Q?Caf=E9?=") decoded to UTF-8, the blanks between two
/// adjacent encoded-words dropped. Anything else stays as it is.
std::string DecodeEncodedWords(std::string_view value);

}  // namespace kestrune
