#pragma once
#include <string_view>

namespace kestrune {
/// The browser page, built into the executable.
extern const std::string_view kUiHtml;
}  // namespace kestrune
