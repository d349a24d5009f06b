#pragma once
// Move-only owners of the MongoDB C driver's handles. This header is the only
// place that includes the driver; every handle it hands out is freed by its
// owner on every way out.

#include <mongoc/mongoc.h>

#include <memory>

namespace kestrune::mongo {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};

using Uri = std::unique_ptr<mongoc_uri_t, Deleter<mongoc_uri_t, mongoc_uri_destroy>>;
using Client = std::unique_ptr<mongoc_client_t, Deleter<mongoc_client_t, mongoc_client_destroy>>;
using Database =
    std::unique_ptr<mongoc_database_t, Deleter<mongoc_database_t, mongoc_database_destroy>>;
using Collection =
    std::unique_ptr<mongoc_collection_t, Deleter<mongoc_collection_t, mongoc_collection_destroy>>;
using Cursor = std::unique_ptr<mongoc_cursor_t, Deleter<mongoc_cursor_t, mongoc_cursor_destroy>>;
/// A NULL-terminated array of strings as the driver returns names.
using Names = std::unique_ptr<char*, Deleter<char*, bson_strfreev>>;

/// A BSON document built by us, destroyed with its owner.
class Bson {
 public:
  Bson() { bson_init(&doc_); }
  ~Bson() { bson_destroy(&doc_); }
  Bson(const Bson&) = delete;
  Bson& operator=(const Bson&) = delete;

  bson_t* get() { return &doc_; }

 private:
  bson_t doc_;
};

}  // namespace kestrune::mongo
