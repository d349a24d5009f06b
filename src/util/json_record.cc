#include "util/json_record.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace kestrune {
namespace {

using nlohmann::json;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Walks the SAX events of the first value: fills the fields of a top-level
// object and skips everything nested under keys that name no field.
class RecordSax {
 public:
  explicit RecordSax(std::initializer_list<JsonField> fields) : fields_(fields) {}

  // The parser calls these by their names.
  // NOLINTBEGIN(readability-identifier-naming)
  bool null() { return true; }  // leaves a field as it was
  bool boolean(bool v) {
    if (!AtField()) return depth_ > 0;
    if (auto* p = std::get_if<bool*>(&field_->target)) {
      **p = v;
      return true;
    }
    return false;
  }
  bool number_integer(json::number_integer_t v) {
    if (!AtField()) return depth_ > 0;
    if (auto* p = std::get_if<int64_t*>(&field_->target)) {
      **p = v;
      return true;
    }
    return false;
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (!AtField()) return depth_ > 0;
    auto* p = std::get_if<int64_t*>(&field_->target);
    if (p == nullptr || v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return false;
    **p = static_cast<int64_t>(v);
    return true;
  }
  bool number_float(json::number_float_t, const json::string_t&) {
    return !AtField() && depth_ > 0;  // never valid for a field of ours
  }
  bool string(json::string_t& v) {
    if (!AtField()) return depth_ > 0;
    if (auto* p = std::get_if<std::string*>(&field_->target)) {
      **p = std::move(v);
      return true;
    }
    return false;
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(); }
  bool start_array(std::size_t) { return depth_ > 0 && Open(); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(json::string_t& k) {
    if (depth_ == 1) field_ = Lookup(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
  // NOLINTEND(readability-identifier-naming)

 private:
  // Whether the value at hand stands directly under a key of the top-level
  // object that names one of our fields.
  bool AtField() const { return depth_ == 1 && field_ != nullptr; }
  bool Open() {
    if (depth_ == 1 && field_ != nullptr) return false;  // object or array for a field
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    if (depth_ == 1) field_ = nullptr;
    return true;
  }
  const JsonField* Lookup(std::string_view k) const {
    for (const auto& f : fields_) {
      if (f.key == k) return &f;
    }
    for (const auto& f : fields_) {
      if (KeyFoldEquals(k, f.key)) return &f;
    }
    return nullptr;
  }

  std::initializer_list<JsonField> fields_;
  const JsonField* field_ = nullptr;
  int depth_ = 0;
};

}  // namespace

bool KeyFoldEquals(std::string_view key, std::string_view name) {
  std::size_t i = 0, j = 0;
  while (i < key.size() && j < name.size()) {
    char c;
    if (key.compare(i, 2, "\xC5\xBF") == 0) {  // U+017F, long s
      c = 's';
      i += 2;
    } else if (key.compare(i, 3, "\xE2\x84\xAA") == 0) {  // U+212A, Kelvin sign
      c = 'k';
      i += 3;
    } else {
      c = AsciiLower(key[i]);
      ++i;
    }
    if (c != AsciiLower(name[j])) return false;
    ++j;
  }
  return i == key.size() && j == name.size();
}

bool DecodeJsonRecord(std::string_view body, std::initializer_list<JsonField> fields) {
  // The parser would skip a leading byte-order mark; a body must begin with
  // JSON (after white space), so one is refused like any other stray byte.
  if (body.starts_with("\xEF\xBB\xBF")) return false;
  RecordSax sax(fields);
  try {
    return json::sax_parse(body.begin(), body.end(), &sax, json::input_format_t::json,
                           /*strict=*/false);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kestrune
