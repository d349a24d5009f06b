// One MongoDB document scanned from its bytes: each text and number field at
// its location, and nothing from a document that does not decode.
#include "scan/mongo_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bson_bytes.h"

namespace kestrune {
namespace {

using testing::BsonBytes;

std::vector<std::string> Scan(const std::string& bytes, bool* walked) {
  std::vector<std::string> where;
  *walked = ScanBsonDocument(bytes, "db.c", "doc 1", Options{true, true}, [&](Finding f) {
    where.push_back(f.source + " " + f.location + " " + f.type);
  });
  return where;
}

TEST(MongoDocumentTest, FieldsAtTheirPathsAndBrokenDocumentsPassedOver) {
  std::string bytes = BsonBytes()
                          .Text("e", "asha@example.com")
                          .Text("short", "ab")  // under 3 bytes: not scanned
                          .Document("n", BsonBytes().Int64("m", 9876543210))
                          .Int32("small", 987654321)  // 9 characters: not scanned
                          .Bytes();
  bool walked = false;
  EXPECT_EQ(Scan(bytes, &walked),
            (std::vector<std::string>{"db.c doc 1 \u00b7 e EMAIL", "db.c doc 1 \u00b7 n.m PHONE"}));
  EXPECT_TRUE(walked);
  bytes.pop_back();
  EXPECT_TRUE(Scan(bytes, &walked).empty());
  EXPECT_FALSE(walked);
}

}  // namespace
}  // namespace kestrune
