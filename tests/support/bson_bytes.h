#pragma once
// BSON documents written byte by byte, so that tests of the code that reads
// BSON do not depend on any encoder.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrune::testing {

/// The fields of one document, in the order they are added.
class BsonBytes {
 public:
  BsonBytes& Text(std::string_view name, std::string_view value) {
    Element(0x02, name);
    Little(static_cast<uint32_t>(value.size() + 1), 4);
    body_.append(value);
    body_.push_back('\0');
    return *this;
  }
  BsonBytes& Int32(std::string_view name, int32_t v) {
    Element(0x10, name);
    Little(static_cast<uint32_t>(v), 4);
    return *this;
  }
  BsonBytes& Int64(std::string_view name, int64_t v) {
    Element(0x12, name);
    Little(static_cast<uint64_t>(v), 8);
    return *this;
  }
  BsonBytes& Double(std::string_view name, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Element(0x01, name);
    Little(bits, 8);
    return *this;
  }
  BsonBytes& Bool(std::string_view name, bool v) {
    Element(0x08, name);
    body_.push_back(v ? '\1' : '\0');
    return *this;
  }
  BsonBytes& Document(std::string_view name, const BsonBytes& doc) {
    Element(0x03, name);
    body_ += doc.Bytes();
    return *this;
  }
  /// An array: a document whose field names are "0", "1", ...
  BsonBytes& Array(std::string_view name, const BsonBytes& elements) {
    Element(0x04, name);
    body_ += elements.Bytes();
    return *this;
  }

  /// The whole document: its length, its fields, a final NUL.
  std::string Bytes() const {
    std::string out;
    const uint64_t len = body_.size() + 5;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(len >> (8 * i)));
    return out + body_ + '\0';
  }

 private:
  void Element(char type, std::string_view name) {
    body_.push_back(type);
    body_.append(name);
    body_.push_back('\0');
  }
  void Little(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) body_.push_back(static_cast<char>(v >> (8 * i)));
  }

  std::string body_;
};

}  // namespace kestrune::testing
