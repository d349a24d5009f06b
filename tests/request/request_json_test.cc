/*
 * Feeds JSON bodies to the request decoders and checks both the returned verdict and what is left
 * in the output struct. The first table covers syntax, key matching, types and integer range on
 * FsReq; later tables append one set of extra fields to a minimal body per request type, so that
 * shared switches are held to the same rules in each. Throughout, a refused body must leave the
 * output as it was before the call.
 */
#include "request/request_json.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Keys match without regard to case, and the later of two matching keys wins whichever is spelled
// exactly: "path" then "PATH" gives "/fold", the reverse order gives "/exact". Text after the
// first complete value is ignored, yet an unclosed object is refused. maxMB takes integer literals
// only, so 1.0 and 1e3 fail although their values are whole, and 9223372036854775808, one above
// INT64_MAX, is refused instead of wrapped or clamped.
TEST(JsonDecodeTest, FsReq) {
  struct Case {
    std::string body;
    bool ok;
    // Compared only when the body is accepted; in refused rows it is a filler.
    FsReq want;
  } cases[] = {
      {R"({"path":"/x","maxMB":5,"cards":true,"pii":false})", true, {"/x", 5, true, false}},
      {R"({"path":"/x"} trailing garbage {)", true, {"/x", 0, false, false}},
      {R"({"PATH":"/a","MaxMB":-3})", true, {"/a", -3, false, false}},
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
    // All four start values differ from the defaults, so an accepted body must reset the fields it
    // does not set: {"path":null} has to end with maxMb 0, not 77.
    FsReq got{"untouched", 77, true, true};
    bool ok = DecodeFsReq(c.body, &got);
    EXPECT_EQ(ok, c.ok) << "body: " << c.body;
    // With a wrong verdict the check above has already failed, and comparing fields against a
    // filler would only add noise.
    if (ok && c.ok) {
      EXPECT_EQ(got.path, c.want.path) << "body: " << c.body;
      EXPECT_EQ(got.maxMb, c.want.maxMb) << "body: " << c.body;
      EXPECT_EQ(got.cards, c.want.cards) << "body: " << c.body;
      EXPECT_EQ(got.pii, c.want.pii) << "body: " << c.body;
    } else if (!ok) {
      // Catches decoding straight into the output: in {"path":"/x" without its closing brace, the
      // path is readable before the error is reached.
      EXPECT_EQ(got.path, "untouched") << "partly decoded body used: " << c.body;
    }
  }
}

TEST(JsonDecodeTest, DBReqAllFields) {
  DbReq r;
  // Asserted, since the field checks below mean nothing if decoding failed.
  ASSERT_TRUE(DecodeDbReq(
      R"({"engine":"postgres","host":"h","port":5,"user":"u","password":" p ","database":"d","rows":7,"cards":false,"pii":true})",
      &r));
  EXPECT_EQ(r.engine, "postgres");
  EXPECT_EQ(r.host, "h");
  EXPECT_EQ(r.port, 5);
  EXPECT_EQ(r.user, "u");
  // The blanks around the password are part of it and must survive decoding.
  EXPECT_EQ(r.password, " p ");
  EXPECT_EQ(r.database, "d");
  EXPECT_EQ(r.rows, 7);
  // The two switches hold opposite values, so swapping their keys would show.
  EXPECT_FALSE(r.cards);
  EXPECT_TRUE(r.pii);
}

// "skipTestCards" decodes like the detector switches, in all three requests:
// false when absent or null, a boolean only, its key matched without regard to
// letter case.
TEST(JsonDecodeTest, SkipTestCardsInEveryRequest) {
  struct Case {
    // Starts with a comma because it follows existing members; the empty string leaves the minimal
    // body unchanged.
    std::string fields;  // added to a body that each decoder accepts
    bool ok;
    bool want;  // the field after decoding; a refused body leaves it false
  } cases[] = {
      {"", true, false},
      {R"(,"skipTestCards":true)", true, true},
      {R"(,"skipTestCards":false)", true, false},
      {R"(,"skipTestCards":null)", true, false},
      {R"(,"SKIPTESTCARDS":true)", true, true},
      {R"(,"skipTestCards":1)", false, false},
      {R"(,"skipTestCards":0)", false, false},
      {R"(,"skipTestCards":"true")", false, false},
      {R"(,"skipTestCards":[true])", false, false},
      {R"(,"skipTestCards":{"on":true})", false, false},
      {R"(,"skipTestCards":true,"cards":1)", false, false},  // nothing kept of a refused body
  };
  for (const Case& c : cases) {
    // Fresh structs for each row keep a true from an earlier row from leaking into one that
    // expects false.
    FsReq fs;
    // The literal leaves its object open, and the added brace closes it: the second row becomes
    // {"path":"/x","skipTestCards":true}.
    EXPECT_EQ(DecodeFsReq(R"({"path":"/x")" + c.fields + "}", &fs), c.ok) << "fs: " << c.fields;
    EXPECT_EQ(fs.skipTestCards, c.want) << "fs: " << c.fields;
    DbReq db;
    EXPECT_EQ(DecodeDbReq(R"({"engine":"postgres","host":"h")" + c.fields + "}", &db), c.ok)
        << "db: " << c.fields;
    EXPECT_EQ(db.skipTestCards, c.want) << "db: " << c.fields;
    SshReq ssh;
    EXPECT_EQ(DecodeSshReq(R"({"host":"h","user":"u")" + c.fields + "}", &ssh), c.ok)
        << "ssh: " << c.fields;
    EXPECT_EQ(ssh.skipTestCards, c.want) << "ssh: " << c.fields;
  }
}

// "deep" belongs to the two folder scans; a database request takes it as any
// key it does not know.
TEST(JsonDecodeTest, DeepOnTheFolderScans) {
  struct Case {
    std::string fields;
    bool ok;
    bool want;
  } cases[] = {
      {"", true, false},
      {R"(,"deep":true)", true, true},
      {R"(,"deep":false)", true, false},
      {R"(,"deep":null)", true, false},
      {R"(,"deep":"yes")", false, false},
      {R"(,"deep":1)", false, false},
  };
  for (const Case& c : cases) {
    FsReq fs;
    EXPECT_EQ(DecodeFsReq(R"({"path":"/x")" + c.fields + "}", &fs), c.ok) << "fs: " << c.fields;
    // Checked for refused rows as well, where false means the new struct was not written to.
    EXPECT_EQ(fs.deep, c.want) << "fs: " << c.fields;
    SshReq ssh;
    EXPECT_EQ(DecodeSshReq(R"({"host":"h","user":"u")" + c.fields + "}", &ssh), c.ok)
        << "ssh: " << c.fields;
    EXPECT_EQ(ssh.deep, c.want) << "ssh: " << c.fields;
  }
  DbReq db;
  EXPECT_TRUE(DecodeDbReq(R"({"engine":"postgres","host":"h","deep":true})", &db));
}

}  // namespace
}  // namespace kestrune
