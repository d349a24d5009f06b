#pragma once
// Which bytes of a text form valid UTF-8. Every part of the program that must
// treat invalid bytes alike (the line scanner, the JSON writer) uses this one
// rule.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

/// Length (1 to 4) of the valid UTF-8 sequence that begins at s[i], or 0 when
/// the byte at s[i] begins none; such a byte is then one invalid byte on its
/// own, and decoding goes on at s[i + 1]. No overlong forms, no surrogates (U+D800 to U+DFFF),
/// nothing above U+10FFFF, and a sequence cut short is invalid. Requires i < s.size().
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

/// The code point of the valid UTF-8 sequence that begins at s[i], stored in
/// *codePoint, and the sequence's length; 0 (and *codePoint untouched) when
/// the byte at s[i] begins none. Requires i < s.size().
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* codePoint);

/// Whether every byte of s is part of a valid UTF-8 sequence.
bool IsValidUtf8(std::string_view s);

/// s with each byte that is not part of a valid UTF-8 sequence replaced by
/// standIn; every other byte stays where it is.
std::string ReplaceInvalidUtf8(std::string_view s, char standIn);

}  // namespace kestrune
