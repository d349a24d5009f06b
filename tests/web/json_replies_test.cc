// The JSON of the replies: a finding's members in order, the error shape.
#include <gtest/gtest.h>

#include "util/json_writer.h"
#include "web/api.h"
#include "web/finding_json.h"

namespace kestrune {
namespace {

TEST(FindingJsonTest, MemberOrder) {
  Finding f{"a&b", "line 1", "PAN", "Visa", "411111 \xE2\x80\xA2\xE2\x80\xA2 1111", false};
  // Encoded takes a function that appends ready JSON to the writer's buffer. The writer adds the
  // comma between the two uses.
  const auto write = [&](std::string& out) { AppendFindingJson(out, f); };
  std::string got = JsonWriter().BeginArray().Encoded(write).Encoded(write).EndArray().Done();
  // The bullets stand outside the raw strings, where \x escapes work.
  std::string one =
      R"({"source":"a\u0026b","location":"line 1","type":"PAN","detail":"Visa","masked":"411111 )"
      "\xE2\x80\xA2\xE2\x80\xA2"
      R"( 1111","critical":false})";
  // Done ends the text with a line feed.
  EXPECT_EQ(got, "[" + one + "," + one + "]\n");
}

// The message is wrapped as the only member, "error".
TEST(JsonErrTest, Shape) {
  Reply r = JsonErr(400, "path required");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.body, "{\"error\":\"path required\"}\n");
}

}  // namespace
}  // namespace kestrune
