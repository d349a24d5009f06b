// One MongoDB document scanned from its bytes, as the scanner gets them from
// the driver: only a sound document, framed exactly, is walked; any other is
// passed over whole, even when its sound front holds findings.

#include "scan/mongo_document.h"

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {
namespace {

// {"e": "asha@example.com", "n": {"m": 9876543210}}
std::string soundDocument() {
  bson_t* doc = bson_new();
  bson_t inner;
  BSON_APPEND_UTF8(doc, "e", "asha@example.com");
  BSON_APPEND_DOCUMENT_BEGIN(doc, "n", &inner);
  BSON_APPEND_INT64(&inner, "m", 9876543210);
  bson_append_document_end(doc, &inner);
  std::string bytes(reinterpret_cast<const char*>(bson_get_data(doc)), doc->len);
  bson_destroy(doc);
  return bytes;
}

void setLength(std::string& b, uint32_t len) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(len >> (8 * i));
}

struct FrameCase {
  const char* name;
  std::function<void(std::string&)> change;
  bool sound;
};

TEST(MongoDocumentTest, OnlySoundDocumentsAreWalked) {
  const std::vector<FrameCase> cases = {
      {"unchanged", [](std::string&) {}, true},
      {"empty", [](std::string& b) { b.clear(); }, false},
      {"shorter than a length", [](std::string& b) { b.resize(3); }, false},
      {"last byte cut off", [](std::string& b) { b.pop_back(); }, false},
      {"a byte after the end", [](std::string& b) { b.push_back('\0'); }, false},
      {"length says more", [](std::string& b) { setLength(b, b.size() + 1); }, false},
      {"length says less", [](std::string& b) { setLength(b, b.size() - 1); }, false},
      {"no final NUL", [](std::string& b) { b.back() = 'x'; }, false},
      // The inner document's length runs past its parent: the field before
      // it is sound, but the document as a whole is not.
      {"inner length too long",
       [](std::string& b) {
         const std::size_t inner = b.find(std::string("n\0", 2)) + 2;
         b[inner] = static_cast<char>(b[inner] + 8);
       },
       false},
      {"unknown element type",
       [](std::string& b) { b[b.rfind(std::string("m\0", 2)) - 1] = '\x7e'; }, false},
  };
  for (const FrameCase& c : cases) {
    std::string bytes = soundDocument();
    c.change(bytes);
    std::vector<Finding> found;
    const bool walked = scanBsonDocument(bytes, "db.c", "doc 1", Options{true, true},
                                         [&found](Finding f) { found.push_back(std::move(f)); });
    EXPECT_EQ(walked, c.sound) << c.name;
    std::vector<std::string> where;
    for (const Finding& f : found) where.push_back(f.Location + " " + f.Type);
    const std::vector<std::string> want =
        c.sound ? std::vector<std::string>{"doc 1 \u00b7 e EMAIL", "doc 1 \u00b7 n.m PHONE"}
                : std::vector<std::string>{};
    EXPECT_EQ(where, want) << c.name;
  }
  // No bytes at all, with no buffer behind them.
  EXPECT_FALSE(scanBsonDocument(std::string_view(), "db.c", "doc 1", Options{true, true},
                                [](Finding) { ADD_FAILURE() << "finding from no document"; }));
}

}  // namespace
}  // namespace kestrune
