#pragma once
// Quoting of texts inside error messages.

#include <string>
#include <string_view>

namespace kestrune {

/// s in double quotes with backslash escapes: \" and \\, \a \b \f \n \r \t \v,
/// \xHH for other control bytes and for bytes that are not valid UTF-8, and
/// \uHHHH or \UHHHHHHHH for characters that do not print (separators, format
/// characters, private use). Printable characters stay as they are.
std::string QuoteText(std::string_view s);

}  // namespace kestrune
