#pragma once
// Owners of the MongoDB C driver's handles, for the driver's adapter only:
// nothing outside src/clients/mongo includes this header.

#include <mongoc/mongoc.h>

#include "util/unique_handle.h"

namespace kestrune {

using MongoUriHandle = UniqueHandle<mongoc_uri_t*, mongoc_uri_destroy>;
using MongoClientHandle = UniqueHandle<mongoc_client_t*, mongoc_client_destroy>;
using MongoDatabaseHandle = UniqueHandle<mongoc_database_t*, mongoc_database_destroy>;
using MongoCollectionHandle = UniqueHandle<mongoc_collection_t*, mongoc_collection_destroy>;
using MongoCursorHandle = UniqueHandle<mongoc_cursor_t*, mongoc_cursor_destroy>;
/// A NULL-terminated array of strings as the driver returns names.
using MongoNamesHandle = UniqueHandle<char**, bson_strfreev>;

/// A BSON document built by us, destroyed with its owner.
class BsonDocument {
 public:
  BsonDocument() { bson_init(&doc_); }
  ~BsonDocument() { bson_destroy(&doc_); }
  BsonDocument(const BsonDocument&) = delete;
  BsonDocument& operator=(const BsonDocument&) = delete;

  bson_t* Get() { return &doc_; }

 private:
  bson_t doc_;
};

}  // namespace kestrune
