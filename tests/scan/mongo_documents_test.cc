// What a MongoDB scan finds in documents: field paths, number forms, the types
// it passes over and document numbers, served by our own wire-protocol server.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/mongo_test_server.h"

namespace kestrune {
namespace {

using testing::FindingsOf;
using testing::MongoScanError;
using testing::MongoTestServer;
using testing::NewMongoJob;
using testing::Seen;

constexpr const char* kDot = " \u00b7 ";

// "a.a. ... .a" with n names.
std::string NestedPath(int n) {
  std::string path = "a";
  for (int i = 1; i < n; ++i) path += ".a";
  return path;
}

struct DocCase {
  const char* collection;
  const char* docs;                                       // a JSON array of Extended JSON documents
  std::vector<std::pair<std::string, std::string>> want;  // location, type
};

const std::vector<DocCase> kCases = {
    {"nested",
     R"([{"name": "Asha", "address": {"city": "Pune",
         "contact": {"email": "asha@example.com"}}}])",
     {{"doc 1 · address.contact.email", "EMAIL"}}},
    {"string_array",
     R"([{"tags": ["asha@example.com", "ravi@example.org"]}])",
     {{"doc 1 · tags", "EMAIL"}, {"doc 1 · tags", "EMAIL"}}},
    {"document_array",
     R"([{"contacts": [{"email": "a1@example.com"}, {"email": "b2@example.com"}]}])",
     {{"doc 1 · contacts.email", "EMAIL"}, {"doc 1 · contacts.email", "EMAIL"}}},
    {"array_of_arrays",
     R"([{"m": [["x@example.com", ["y@example.com"]]]}])",
     {{"doc 1 · m", "EMAIL"}, {"doc 1 · m", "EMAIL"}}},
    {"dotted_names",
     R"([{"a.b": "x@example.com", "c": {"d.e": "y@example.com"}}])",
     {{"doc 1 · a.b", "EMAIL"}, {"doc 1 · c.d.e", "EMAIL"}}},
    // A 10-digit int64 is scanned as its digits; so is a 16-digit card number.
    {"int64",
     R"([{"mobile": {"$numberLong": "9876543210"}, "neg": {"$numberLong": "-9876543210"},
          "card": {"$numberLong": "4111111111111111"}}])",
     {{"doc 1 · mobile", "PHONE"}, {"doc 1 · neg", "PHONE"}, {"doc 1 · card", "PAN"}}},
    // A double is scanned in its shortest form: a card number as
    // 4.111111111111111e+15 (no card), a fraction plainly.
    {"double",
     R"([{"card": {"$numberDouble": "4111111111111111"},
          "mobile": {"$numberDouble": "9876543210"},
          "ratio": {"$numberDouble": "0.9876543219"}}])",
     {{"doc 1 · ratio", "PHONE"}}},
    // Every other type is passed over, even when its bytes or its number would
    // match; the string beside them shows the document was scanned.
    {"other_types",
     R"([{"text": "9876543210",
          "date": {"$date": {"$numberLong": "9876543210"}},
          "oid": {"$oid": "203938373635343332313020"},
          "bin": {"$binary": {"base64": "IDk4NzY1NDMyMTAg", "subType": "00"}},
          "ts": {"$timestamp": {"t": 2, "i": 1286608618}},
          "dec": {"$numberDecimal": "9876543210"},
          "sym": {"$symbol": "9876543210"}, "code": {"$code": "9876543210"},
          "re": {"$regularExpression": {"pattern": "9876543210", "options": ""}},
          "yes": true, "none": null, "min": {"$minKey": 1}, "max": {"$maxKey": 1},
          "undef": {"$undefined": true}}])",
     {{"doc 1 · text", "PHONE"}}},
    // Numbers count every document the server sent, undecodable ones included.
    {"numbering",
     R"([{"e": "a1@example.com"}, {"$undecodable": true}, {"e": "c3@example.com"},
         {"$undecodable": "type"}])",
     {{"doc 1 · e", "EMAIL"}, {"doc 3 · e", "EMAIL"}}},
    // Deep documents are walked; one too deep to walk safely counts as
    // undecodable instead of exhausting the stack.
    {"depth",
     R"([{"$nested": {"depth": 1000, "value": "a1@example.com"}},
         {"$nested": {"depth": 200000, "value": "b2@example.com"}},
         {"e": "c3@example.com"}])",
     {{"doc 1 · " + NestedPath(1000), "EMAIL"}, {"doc 3 · e", "EMAIL"}}},
    // Like a decoded map, a document keeps the last value of a repeated name.
    {"repeated_names",
     R"([{"e": "x@example.com", "e": "none", "f": "none", "f": "y@example.com"}])",
     {{"doc 1 · f", "EMAIL"}}},
    // Four rows are asked for; the server sends them two at a time.
    {"limit",
     R"([{"e": "a1@example.com"}, {"e": "b2@example.com"}, {"e": "c3@example.com"},
         {"e": "d4@example.com"}, {"e": "e5@example.com"}, {"e": "f6@example.com"}])",
     {{"doc 1 · e", "EMAIL"},
      {"doc 2 · e", "EMAIL"},
      {"doc 3 · e", "EMAIL"},
      {"doc 4 · e", "EMAIL"}}},
};

std::string FixtureOf(const std::vector<DocCase>& cases) {
  std::string out = R"({"collections": [)";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (i > 0) out += ", ";
    out += R"({"db": "appdb", "name": ")" + std::string(cases[i].collection) +
           R"(", "batch": 2, "docs": )" + cases[i].docs + "}";
  }
  return out + "]}";
}

TEST(MongoDocumentsTest, FindsByPathAndType) {
  MongoTestServer server(FixtureOf(kCases));
  auto job = NewMongoJob();
  DbReq req = server.Request("appdb");
  req.rows = 4;
  ASSERT_EQ(MongoScanError(job, req), std::nullopt);

  const std::vector<Seen> found = FindingsOf(*job);
  for (const DocCase& c : kCases) {
    const std::string source = std::string("appdb.") + c.collection;
    std::vector<std::pair<std::string, std::string>> got;
    for (const Seen& f : found) {
      if (f.source == source) got.emplace_back(f.location, f.type);
    }
    auto want = c.want;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "collection " << c.collection << ": " << c.docs;
  }
  EXPECT_EQ(job->scanned.load(), static_cast<int64_t>(kCases.size()));
  EXPECT_EQ(job->skipped.load(), 0);
  for (const auto& find : server.Commands("find ")) {
    EXPECT_NE(find.find(" filter={} limit=4"), std::string::npos) << find;
  }
}

TEST(MongoDocumentsTest, SeparatorIsTheMiddleDot) {
  MongoTestServer server(R"({"collections": [{"db": "shop", "name": "people",
                            "docs": [{"email": "asha@example.com"}]}]})");
  auto job = NewMongoJob();
  ASSERT_EQ(MongoScanError(job, server.Request("shop")), std::nullopt);
  const auto found = FindingsOf(*job);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].source, "shop.people");
  EXPECT_EQ(found[0].location, std::string("doc 1") + kDot + "email");
  EXPECT_EQ(found[0].location, "doc 1 \xC2\xB7 email");
}

TEST(MongoDocumentsTest, DetectorSwitches) {
  MongoTestServer server(R"({"collections": [{"db": "shop", "name": "people",
      "docs": [{"email": "asha@example.com", "card": "4111 1111 1111 1111"}]}]})");
  struct Case {
    bool cards, pii;
    std::vector<std::string> types;
  } cases[] = {{true, false, {"PAN"}}, {false, true, {"EMAIL"}}, {true, true, {"EMAIL", "PAN"}}};
  for (const Case& c : cases) {
    auto job = NewMongoJob();
    DbReq req = server.Request("shop");
    req.cards = c.cards;
    req.pii = c.pii;
    ASSERT_EQ(MongoScanError(job, req), std::nullopt);
    std::vector<std::string> types;
    for (const Seen& f : FindingsOf(*job)) types.push_back(f.type);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, c.types) << "cards=" << c.cards << " pii=" << c.pii;
  }
}

}  // namespace
}  // namespace kestrune
