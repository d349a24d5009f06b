/*
 * Walks the scalar fields of one BSON document and passes those long enough to ScanLine, each
 * under its own path. Strings are scanned as they are, other values as the text ValueText makes of
 * them.
 */
#include "scan/mongo_document.h"

#include <cstdint>
#include <type_traits>

#include "clients/mongo/bson_fields.h"
#include "detect/scanner.h"
#include "scan/value_text.h"

namespace kestrune {
namespace {

// Measured in bytes, so a single three-byte UTF-8 character is enough.
constexpr std::size_t kMinTextBytes = 3;
constexpr std::size_t kMinNumberChars = 10;

}  // namespace

bool ScanBsonDocument(std::string_view bytes, const std::string& source,
                      const std::string& location, Options opts, const FindingSink& sink) {
  // Built once per document; location "doc 1" and path "a.b" give "doc 1 · a.b".
  const std::string prefix = location + " \u00b7 ";
  return ForEachBsonScalar(bytes, [&](const std::string& path, const BsonScalar& value) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string_view>) {
            if (v.size() >= kMinTextBytes) ScanLine(v, source, prefix + path, opts, sink);
          } else {
            const std::string text = ValueText(v);
            if (text.size() >= kMinNumberChars) ScanLine(text, source, prefix + path, opts, sink);
          }
        },
        value);
  });
}

}  // namespace kestrune
