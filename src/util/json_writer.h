#pragma once
// The JSON the server writes: compact, one value followed by a line feed;
// "<", ">", "&", U+2028 and U+2029 as \u escapes, control characters escaped,
// and each byte that is not valid UTF-8 as \ufffd.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

/// Appends s as a JSON string literal, quotes included.
void AppendJsonString(std::string& out, std::string_view s);

/// Builds one compact JSON value. Keys are written in the order they are given;
/// callers that write a map give them in ascending byte order.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view k);
  JsonWriter& String(std::string_view s);
  JsonWriter& Integer(int64_t v);
  JsonWriter& Boolean(bool v);
  JsonWriter& Null();
  /// Appends pre-encoded JSON as one value.
  JsonWriter& Raw(std::string_view json);
  /// Appends one value that write(out) encodes at the end of out.
  template <class Write>
  JsonWriter& Encoded(Write&& write) {
    BeforeValue();
    write(out_);
    return *this;
  }

  /// The value followed by a line feed.
  std::string Done();

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

}  // namespace kestrune
