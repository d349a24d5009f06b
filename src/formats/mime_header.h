#pragma once
// The header of a message or of one part of it: its fields, their values
// unfolded, and the parameters of structured fields such as Content-Type.

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct HeaderField {
  std::string_view name;
  std::string value;  ///< unfolded, blanks trimmed at both ends, not decoded
};

/// A message or body part cut in two: its header fields, in order, and the
/// bytes of its body (a view into the bytes given).
struct MimeEntity {
  std::vector<HeaderField> fields;
  std::string_view body;

  /// The value of the first field named name (in any case), or "".
  std::string_view Field(std::string_view name) const;
};

/// Splits bytes at the end of the header: the first empty line, or the first
/// line that is neither a field nor the continuation of one (which then
/// starts the body). Line ends may be CRLF or LF.
MimeEntity SplitEntity(std::string_view bytes);

/// A structured field's value: "text/plain; charset=\"utf-8\"".
struct StructuredValue {
  std::string value;  ///< what comes before the first ";", lower case, trimmed
  /// The parameters by lower-case name, quoting removed, RFC 2231 pieces
  /// ("name*0*=", "name*1*=") joined and their charsets converted to UTF-8.
  std::vector<std::pair<std::string, std::string>> params;

  /// The parameter named name (lower case), or "".
  std::string_view Param(std::string_view name) const;
};

StructuredValue ParseStructured(std::string_view value);

}  // namespace kestrune
