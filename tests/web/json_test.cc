/*
 * Pins both directions of the JSON code: strings and values written by AppendJsonString and
 * JsonWriter, and request bodies read by DecodeFSReq and DecodeDBReq. The writer is a chain of
 * calls that places commas itself and ends with done, which returns the text with a line feed. The
 * decoders return a bool and fill a struct through a pointer, which may be used only after true.
 * Outputs are compared byte for byte, because escaping and member order are part of what is
 * promised.
 */
#include "web/json.h"

#include <gtest/gtest.h>

#include "web/api.h"
#include "web/json_decode.h"

namespace kestrune {
namespace {

TEST(JsonStringTest, Escapes) {
  struct Case {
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

TEST(JsonWriterTest, FindingMemberOrder) {
  Finding f{"a&b", "line 1", "PAN", "Visa", "411111 \xE2\x80\xA2\xE2\x80\xA2 1111", false};
  // The same finding twice, so that the comma between array elements is covered along with the
  // order inside an element.
  std::string got = JsonWriter().beginArray().finding(f).finding(f).endArray().done();
  std::string one =
      R"({"source":"a\u0026b","location":"line 1","type":"PAN","detail":"Visa","masked":"411111 )"
      "\xE2\x80\xA2\xE2\x80\xA2"
      R"( 1111","critical":false})";
  EXPECT_EQ(got, "[" + one + "," + one + "]\n");
}

// An empty object followed by another key is the delicate spot: the comma must come after the
// closing brace and not inside it. A value right after its key takes none.
TEST(JsonWriterTest, NestedCommas) {
  std::string got = JsonWriter()
                        .beginObject()
                        .key("counts")
                        .beginObject()
                        .endObject()
                        .key("done")
                        .boolean(false)
                        .key("list")
                        .beginArray()
                        .integer(-1)
                        .null()
                        .endArray()
                        .endObject()
                        .done();
  EXPECT_EQ(got, "{\"counts\":{},\"done\":false,\"list\":[-1,null]}\n");
}

TEST(JsonDecodeTest, FSReq) {
  // Keys match without regard to case, and when two of them name the same field the later one
  // wins, whichever is spelled exactly. A null leaves the field at its zero value, unknown keys
  // are ignored, and text after the closing brace is not looked at.
  struct Case {
    std::string body;
    bool ok;
    // Compared only when ok is true. For bodies that must fail it is left empty.
    FSReq want;
  } cases[] = {
      {R"({"path":"/x","maxMB":5,"cards":true,"pii":false})", true, {"/x", 5, true, false}},
      {R"({"path":"/x"} trailing garbage {)", true, {"/x", 0, false, false}},
      {R"({"PATH":"/a","MaxMb":-3})", true, {"/a", -3, false, false}},
      {R"({"path":"/exact","PATH":"/fold"})", true, {"/fold", 0, false, false}},
      {R"({"PATH":"/fold","path":"/exact"})", true, {"/exact", 0, false, false}},
      // Unicode simple folding: U+017F folds to s; U+212A (Kelvin) to k.
      {"{\"card\xC5\xBF\":true}", true, {"", 0, true, false}},
      {"{\"card\xC5\xBF\":1}", false, {}},
      {"{\"\xE2\x84\xAA"
       "ards\":true}",
       true,
       {}},  // no field "kards": ignored
      {"{\"\xC5\xBF"
       "path\":\"x\"}",
       true,
       {}},  // no such field: ignored
      {R"({"path":null,"maxMB":null,"cards":null})", true, {}},
      {R"({"other":{"deep":[1,2,{"x":"y"}]},"path":"/p"})", true, {"/p", 0, false, false}},
      {"null", true, {}},
      {"", false, {}},
      {"   ", false, {}},
      {"[]", false, {}},
      {"\"path\"", false, {}},
      {"5", false, {}},
      {R"({"path":"/x")", false, {}},
      {R"({"path":5})", false, {}},
      {R"({"path":["/x"]})", false, {}},
      {R"({"maxMB":"5"})", false, {}},
      {R"({"maxMB":2.5})", false, {}},
      {R"({"maxMB":1e3})", false, {}},
      {R"({"maxMB":1.0})", false, {}},
      {R"({"maxMB":-0})", true, {}},
      {R"({"maxMB":9223372036854775807})", true, {"", INT64_MAX, false, false}},
      {R"({"maxMB":-9223372036854775808})", true, {"", INT64_MIN, false, false}},
      {R"({"maxMB":9223372036854775808})", false, {}},
      {R"({"maxMB":99999999999999999999999})", false, {}},
      {R"({"cards":1})", false, {}},
      {R"({"cards":"true"})", false, {}},
      {R"({"path":"a\u0000b"})", true, {std::string("a\0b", 3), 0, false, false}},
      {"{\"path\":\"\xff\"}", false, {}},
      {"\xEF\xBB\xBF{\"path\":\"/x\"}", false, {}},  // byte-order mark
      {" \xEF\xBB\xBF{\"path\":\"/x\"}", false, {}},
  };
  for (const auto& c : cases) {
    // Starts from values that no case expects together. A successful decode must therefore reset
    // fields the body doesn't mention: {"maxMB":-0} has to turn "untouched" into an empty path and
    // both flags into false.
    FSReq got{"untouched", 77, true, true};
    bool ok = DecodeFSReq(c.body, &got);
    EXPECT_EQ(ok, c.ok) << "body: " << c.body;
    // If the result differs from the expected one, the check above has already failed, and
    // comparing fields would add nothing.
    if (ok && c.ok) {
      EXPECT_EQ(got.Path, c.want.Path) << "body: " << c.body;
      EXPECT_EQ(got.MaxMB, c.want.MaxMB) << "body: " << c.body;
      EXPECT_EQ(got.Cards, c.want.Cards) << "body: " << c.body;
      EXPECT_EQ(got.PII, c.want.PII) << "body: " << c.body;
    } else if (!ok) {
      // A failed decode must not write to the caller's struct, even when the error comes late in
      // the body. Path stands for the whole struct here.
      EXPECT_EQ(got.Path, "untouched") << "partly decoded body used: " << c.body;
    }
  }
}

// One value per field, all different where the type allows it, so a field stored in the wrong
// place is noticed.
TEST(JsonDecodeTest, DBReqAllFields) {
  DBReq r;
  ASSERT_TRUE(DecodeDBReq(
      R"({"engine":"postgres","host":"h","port":5,"user":"u","password":" p ","database":"d","rows":7,"cards":false,"pii":true})",
      &r));
  EXPECT_EQ(r.Engine, "postgres");
  EXPECT_EQ(r.Host, "h");
  EXPECT_EQ(r.Port, 5);
  EXPECT_EQ(r.User, "u");
  // The spaces around the password belong to it and must survive decoding.
  EXPECT_EQ(r.Password, " p ");
  EXPECT_EQ(r.Database, "d");
  EXPECT_EQ(r.Rows, 7);
  EXPECT_FALSE(r.Cards);
  EXPECT_TRUE(r.PII);
}

TEST(JsonErrTest, Shape) {
  // Checks the reply as a whole: the status is the one passed in, and the body ends with a line
  // feed like the writer's own output.
  Reply r = jsonErr(400, "path required");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.body, "{\"error\":\"path required\"}\n");
}

}  // namespace
}  // namespace kestrune
