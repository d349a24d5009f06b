#pragma once
// Decoding of request bodies into plain records: only the first JSON value of
// the body is read; a key matches its field exactly or, failing that, without
// regard to letter case; unknown keys are ignored; a missing key or null leaves
// the field as it was. An empty body, a body that is not JSON, a top-level value
// that is not an object (null aside), and a value of the wrong type for its
// field make the decoding fail.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune {

/// One field of a record: its JSON key and where its value goes.
struct JsonField {
  std::string_view key;
  std::variant<std::string*, int64_t*, bool*> target;
};

/// Decodes body into the fields; false when the body does not decode. On
/// failure the targets may hold partial values: decode into a fresh record and
/// drop it.
[[nodiscard]] bool DecodeJsonRecord(std::string_view body, std::initializer_list<JsonField> fields);

/// Whether key names the field named name when letter case is ignored, with
/// Unicode simple folding (so U+017F matches s and U+212A matches k).
bool KeyFoldEquals(std::string_view key, std::string_view name);

}  // namespace kestrune
