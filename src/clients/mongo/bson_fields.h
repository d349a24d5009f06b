#pragma once
// The fields of one BSON document as a scanner sees them: text and numbers,
// each at its dotted path. Decoded with the driver's BSON library, which stays
// behind this header.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune {

/// One scalar field: a UTF-8 string, an integer (int32 or int64) or a double.
using BsonScalar = std::variant<std::string_view, int64_t, double>;

/// Calls visit(path, value) for every string, int32, int64 and double in the
/// BSON document held in bytes (its length prefix included), in document
/// order: a top-level field at its name, a field of an embedded document at
/// "outer.inner", each element of an array at the array's own path. Like a
/// decoded map, a document keeps only the last of fields with the same name.
/// Values of every other type are passed over. A document that is not sound
/// BSON all the way down, or that nests more than 1000 levels deep, is passed
/// over whole: returns false before any call.
bool ForEachBsonScalar(
    std::string_view bytes,
    const std::function<void(const std::string& path, const BsonScalar&)>& visit);

}  // namespace kestrune
