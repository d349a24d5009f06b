#include "clients/mongo/bson_fields.h"

#include <bson/bson.h>

#include <unordered_map>
#include <vector>

namespace kestrune {
namespace {

// Servers store documents nested at most a few hundred levels deep; one
// nested deeper is treated as undecodable rather than walked.
constexpr std::size_t kMaxDepth = 1000;

using Visit = std::function<void(const std::string& path, const BsonScalar&)>;

void WalkFields(const Visit& visit, std::string& path, const bson_iter_t& fields);

/// Hands one value found at path to visit; embedded documents field by field,
/// arrays element by element under the array's own path. path is restored
/// before returning.
void WalkValue(const Visit& visit, std::string& path, const bson_iter_t& value) {
  bson_iter_t child;
  switch (bson_iter_type(&value)) {
    case BSON_TYPE_UTF8: {
      uint32_t len = 0;
      const char* s = bson_iter_utf8(&value, &len);
      visit(path, BsonScalar(std::string_view(s, len)));
      break;
    }
    case BSON_TYPE_INT32:
      visit(path, BsonScalar(int64_t{bson_iter_int32(&value)}));
      break;
    case BSON_TYPE_INT64:
      visit(path, BsonScalar(int64_t{bson_iter_int64(&value)}));
      break;
    case BSON_TYPE_DOUBLE:
      visit(path, BsonScalar(bson_iter_double(&value)));
      break;
    case BSON_TYPE_DOCUMENT:
      if (bson_iter_recurse(&value, &child)) WalkFields(visit, path, child);
      break;
    case BSON_TYPE_ARRAY:
      if (bson_iter_recurse(&value, &child)) {
        while (bson_iter_next(&child)) WalkValue(visit, path, child);
      }
      break;
    default:
      break;
  }
}

/// Walks the fields of a document, each under path "." name (the bare name at
/// the top), the last of a repeated name only.
void WalkFields(const Visit& visit, std::string& path, const bson_iter_t& fields) {
  std::unordered_map<std::string_view, int> last;
  bson_iter_t it = fields;
  for (int i = 0; bson_iter_next(&it); ++i) last[bson_iter_key(&it)] = i;
  const std::size_t mark = path.size();
  it = fields;
  for (int i = 0; bson_iter_next(&it); ++i) {
    const char* key = bson_iter_key(&it);
    if (last[key] != i) continue;
    if (mark > 0) path += '.';
    path += key;
    WalkValue(visit, path, it);
    path.resize(mark);
  }
}

/// Whether a document decodes: sound BSON all the way down and nested at most
/// kMaxDepth levels. Checked without recursion, so that no document a server
/// sends can exhaust the stack here or in the walk.
bool Decodable(const bson_t* doc) {
  // A struct, so that the container sees the iterator's alignment.
  struct Level {
    bson_iter_t it;
  };
  std::vector<Level> open(1);
  if (!bson_iter_init(&open[0].it, doc)) return false;
  while (!open.empty()) {
    bson_iter_t& it = open.back().it;
    if (!bson_iter_next(&it)) {
      if (it.err_off != 0) return false;  // corrupt, not the end
      open.pop_back();
      continue;
    }
    const bson_type_t type = bson_iter_type(&it);
    if (type == BSON_TYPE_DOCUMENT || type == BSON_TYPE_ARRAY) {
      Level child;
      if (open.size() >= kMaxDepth || !bson_iter_recurse(&it, &child.it)) return false;
      open.push_back(child);
    }
  }
  return true;
}

}  // namespace

bool ForEachBsonScalar(std::string_view bytes, const Visit& visit) {
  // Five bytes at least: the length and the final NUL. The check also keeps
  // an empty view, whose data may be null, from the library's precondition.
  if (bytes.size() < 5) return false;
  bson_t doc;
  bson_iter_t fields;
  if (!bson_init_static(&doc, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ||
      !Decodable(&doc) || !bson_iter_init(&fields, &doc)) {
    return false;
  }
  std::string path;
  WalkFields(visit, path, fields);
  return true;
}

}  // namespace kestrune
