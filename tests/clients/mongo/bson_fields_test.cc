// The fields of one BSON document as the scanner reads them: only a sound
// document, framed exactly, is walked; any other is passed over whole, even
// when its sound front holds fields.
#include "clients/mongo/bson_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bson_bytes.h"

namespace kestrune {
namespace {

using testing::BsonBytes;

/// Each visit as "path=value" (texts quoted, numbers as written by to_string).
std::vector<std::string> Visits(std::string_view bytes, bool* walked = nullptr) {
  std::vector<std::string> out;
  const bool ok = ForEachBsonScalar(bytes, [&](const std::string& path, const BsonScalar& v) {
    if (const auto* s = std::get_if<std::string_view>(&v)) {
      out.push_back(path + "=\"" + std::string(*s) + "\"");
    } else if (const auto* i = std::get_if<int64_t>(&v)) {
      out.push_back(path + "=" + std::to_string(*i));
    } else {
      out.push_back(path + "=" + std::to_string(std::get<double>(v)));
    }
  });
  if (walked != nullptr) *walked = ok;
  return out;
}

// {"e": "asha@example.com", "n": {"m": int64 9876543210}}
std::string SoundDocument() {
  return BsonBytes()
      .Text("e", "asha@example.com")
      .Document("n", BsonBytes().Int64("m", 9876543210))
      .Bytes();
}

void SetLength(std::string& b, uint32_t len) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(len >> (8 * i));
}

TEST(BsonFieldsTest, OnlySoundDocumentsAreWalked) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool sound;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](std::string&) {}, true},
      {"empty", [](std::string& b) { b.clear(); }, false},
      {"shorter than a length", [](std::string& b) { b.resize(3); }, false},
      {"last byte cut off", [](std::string& b) { b.pop_back(); }, false},
      {"a byte after the end", [](std::string& b) { b.push_back('\0'); }, false},
      {"length says more", [](std::string& b) { SetLength(b, b.size() + 1); }, false},
      {"length says less", [](std::string& b) { SetLength(b, b.size() - 1); }, false},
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
  for (const Case& c : cases) {
    std::string bytes = SoundDocument();
    c.change(bytes);
    bool walked = false;
    const std::vector<std::string> got = Visits(bytes, &walked);
    EXPECT_EQ(walked, c.sound) << c.name;
    const std::vector<std::string> want =
        c.sound ? std::vector<std::string>{"e=\"asha@example.com\"", "n.m=9876543210"}
                : std::vector<std::string>{};
    EXPECT_EQ(got, want) << c.name;
  }
  // No bytes at all, with no buffer behind them.
  bool walked = true;
  EXPECT_TRUE(Visits(std::string_view(), &walked).empty());
  EXPECT_FALSE(walked);
}

TEST(BsonFieldsTest, PathsTypesAndRepeatedNames) {
  const std::string bytes =
      BsonBytes()
          .Text("a", "x")
          .Int32("i", -7)
          .Double("d", 0.5)
          .Bool("skipped", true)
          .Array("list", BsonBytes().Text("0", "first").Document("1", BsonBytes().Text("k", "v")))
          .Text("a", "last wins")
          .Bytes();
  EXPECT_EQ(Visits(bytes), (std::vector<std::string>{"i=-7", "d=0.500000", "list=\"first\"",
                                                     "list.k=\"v\"", "a=\"last wins\""}));
}

TEST(BsonFieldsTest, NestingBeyondTheLimitIsPassedOver) {
  const auto nested = [](int depth) {
    BsonBytes doc = BsonBytes().Text("t", "deep");
    for (int i = 1; i < depth; ++i) doc = BsonBytes().Document("d", doc);
    return doc.Bytes();
  };
  bool walked = false;
  EXPECT_EQ(Visits(nested(1000), &walked).size(), 1u);
  EXPECT_TRUE(walked);
  EXPECT_TRUE(Visits(nested(1001), &walked).empty());
  EXPECT_FALSE(walked);
}

}  // namespace
}  // namespace kestrune
