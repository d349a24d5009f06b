/*
 * Pins the exact bytes of JSON output: first the escaping of single strings by AppendJsonString,
 * then the commas and final newline of a document built through chained JsonWriter calls.
 */
#include "util/json_writer.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(JsonStringTest, Escapes) {
  struct Case {
    // A std::string, so the input built with length 3 keeps its trailing NUL.
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xE2\x80\xA2 \xC2\xB7 \xE2\x80\xB9", "\"\xE2\x80\xA2 \xC2\xB7 \xE2\x80\xB9\""},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},                      // truncated sequence
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                      // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xF0\x9F\x94\x92", "\"\xF0\x9F\x94\x92\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.want) << "input: " << c.in;
  }
}

// The empty object needs a comma after it but none inside, and in the array only null, the second
// element, gets one before it.
TEST(JsonWriterTest, NestedCommas) {
  std::string got = JsonWriter()
                        .BeginObject()
                        .Key("counts")
                        .BeginObject()
                        .EndObject()
                        .Key("done")
                        .Boolean(false)
                        .Key("list")
                        .BeginArray()
                        .Integer(-1)
                        .Null()
                        .EndArray()
                        .EndObject()
                        .Done();
  EXPECT_EQ(got, "{\"counts\":{},\"done\":false,\"list\":[-1,null]}\n");
}

}  // namespace
}  // namespace kestrune
