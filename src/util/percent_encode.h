#pragma once
// Percent-encoding for the parts of URLs the program writes.

#include <string>
#include <string_view>

namespace kestrune {

/// s with every byte except ASCII letters, digits and the characters of `keep`
/// written as %XX (upper-case hexadecimal).
std::string PercentEncode(std::string_view s, std::string_view keep);

}  // namespace kestrune
