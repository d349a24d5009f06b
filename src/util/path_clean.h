#pragma once
// Lexical path handling with "/" as the separator: no file-system access.

#include <string>
#include <string_view>

namespace kestrune {

/// The shortest path equivalent to p by lexical rules: repeated separators
/// collapse, "." elements go, ".." removes the element before it (and is
/// dropped right after a leading "/"), no trailing separator. "" gives ".".
std::string CleanPath(std::string_view p);

/// The last element of p after trailing separators are removed; "/" when p is
/// only separators, "." when p is empty.
std::string BaseName(std::string_view p);

}  // namespace kestrune
