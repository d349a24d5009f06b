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
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view k);
  JsonWriter& string(std::string_view s);
  JsonWriter& integer(int64_t v);
  JsonWriter& boolean(bool v);
  JsonWriter& null();
  /// Appends pre-encoded JSON as one value.
  JsonWriter& raw(std::string_view json);
  /// Appends one value that write(out) encodes at the end of out.
  template <class Write>
  JsonWriter& encoded(Write&& write) {
    beforeValue();
    write(out_);
    return *this;
  }

  /// The value followed by a line feed.
  std::string done();

 private:
  void beforeValue();
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

}  // namespace kestrune
