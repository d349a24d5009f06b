#pragma once
// The JSON the server writes: compact, one value followed by a line feed;
// "<", ">", "&", U+2028 and U+2029 as \u escapes, control characters escaped,
// and each byte that is not valid UTF-8 as \ufffd.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detect/finding.h"

namespace kestrune {

/// Appends s as a JSON string literal, quotes included.
void AppendJsonString(std::string& out, std::string_view s);

/// Appends the JSON object of a finding: source, location, type, detail,
/// masked, critical, in that order.
void AppendFindingJson(std::string& out, const Finding& f);

/// Builds one compact JSON value. Keys are written in the order they are given;
/// callers that write a map give them in ascending byte order.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view k);
  JsonWriter& string(std::string_view s);
  JsonWriter& integer(int64_t v);
  JsonWriter& boolean(bool v);
  JsonWriter& null();
  JsonWriter& finding(const Finding& f);
  /// Appends pre-encoded JSON as one value.
  JsonWriter& raw(std::string_view json);

  /// The value followed by a line feed.
  std::string done();

 private:
  void beforeValue();
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

}  // namespace kestrune
