// The scanner's texts: the engine check and its quoting, sampling queries and
// request defaults.
#include <gtest/gtest.h>

#include "scan/requests.h"
#include "scan/sql_quote.h"
#include "scan/sql_scan.h"

namespace kestrune {
namespace {

TEST(QuoteTextTest, EscapesLikeGoQuoting) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"Postgres", R"("Postgres")"},
      {"", R"("")"},
      {"post\"gres", R"("post\"gres")"},
      {"a\\b", R"("a\\b")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"\a\b\f\r\t\v", R"("\a\b\f\r\t\v")"},
      {std::string("nul\0", 4), R"("nul\x00")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"\x7f", R"("\x7f")"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      {"\u0085", R"("\u0085")"},
      {"\u00a0", R"("\u00a0")"},
      {"\u00ad", R"("\u00ad")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\u200b", R"("\u200b")"},
      {"\ufeff", R"("\ufeff")"},
      {"\U000F0000", R"("\U000f0000")"},
      // Bytes that are not UTF-8: each on its own.
      {"\xff", R"("\xff")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"ok\xe2\x82\xac", "\"ok\u20ac\""},
  };
  // The failure message shows the expected text instead of the input, which may hold control
  // characters or broken UTF-8.
  for (const Case& c : cases) EXPECT_EQ(QuoteText(c.in), c.want) << "input: " << c.want;
}

// Engine names must match exactly: a capital letter or a trailing space is enough for refusal. The
// refused name is quoted with its escapes, so a newline in it cannot split the error text.
TEST(DsnForTest, ChoosesTheClientOrRefusesTheEngine) {
  struct Case {
    std::string engine;
    Connector want;  // null: refused
    std::string err;
  } cases[] = {
      {"postgres", ConnectPostgres, ""},
      {"mysql", ConnectMySQL, ""},
      {"sqlserver", ConnectSqlServer, ""},
      {"Postgres", nullptr, R"(unsupported engine "Postgres")"},
      {"postgres ", nullptr, R"(unsupported engine "postgres ")"},
      {"mongodb", nullptr, R"(unsupported engine "mongodb")"},
      {"oracle", nullptr, R"(unsupported engine "oracle")"},
      {"", nullptr, R"(unsupported engine "")"},
      {"my\"sql\n", nullptr, R"(unsupported engine "my\"sql\n")"},
  };
  for (const Case& c : cases) {
    DBReq req;
    req.Engine = c.engine;
    req.Host = "db.example";
    // This port is no engine's default, so a default put in place of the given value would be
    // noticed below.
    req.Port = 15432;
    req.User = "u";
    req.Password = "pw";
    req.Database = "d";
    Result<DSN> d = dsnFor(req);
    if (c.want == nullptr) {
      ASSERT_FALSE(d.ok()) << c.engine;
      EXPECT_EQ(d.error(), c.err);
      // A refused engine has no value to look at, so the checks on the client and its settings are
      // left out.
      continue;
    }
    ASSERT_TRUE(d.ok()) << c.engine << ": " << d.error();
    // Comparing the function shows which client was chosen without opening a connection.
    EXPECT_EQ(d.value().connect, c.want) << c.engine;
    const ConnSettings& s = d.value().settings;
    EXPECT_EQ(s.host, "db.example");
    EXPECT_EQ(s.port, 15432);
    EXPECT_EQ(s.user, "u");
    EXPECT_EQ(s.password, "pw");
    EXPECT_EQ(s.database, "d");
  }
}

// Only the character that closes a quoted name is doubled. For sqlserver, "[x]]" keeps its opening
// bracket, its two closing ones become four, and the final quote makes five: [[x]]]]]. An engine
// that is not known gives an empty query, and case matters here too.
TEST(SampleQueryTest, QuotesNamesAndLimitsRows) {
  struct Case {
    const char* engine;
    std::string schema, name;
    int64_t n;
    std::string want;
  } cases[] = {
      {"postgres", "public", "customers", 200, R"(SELECT * FROM "public"."customers" LIMIT 200)"},
      {"postgres", "my\"schema", "odd\"\"name", 5,
       R"(SELECT * FROM "my""schema"."odd""""name" LIMIT 5)"},
      {"postgres", "s", "x`[]", 1, R"(SELECT * FROM "s"."x`[]" LIMIT 1)"},
      {"mysql", "ksdata", "odd`name", 5000, "SELECT * FROM `ksdata`.`odd``name` LIMIT 5000"},
      {"mysql", "d", "a\"b", 3, "SELECT * FROM `d`.`a\"b` LIMIT 3"},
      {"sqlserver", "dbo", "odd]name", 200, "SELECT TOP 200 * FROM [dbo].[odd]]name]"},
      {"sqlserver", "d[bo", "[x]]", 7, "SELECT TOP 7 * FROM [d[bo].[[x]]]]]"},
      {"mongodb", "db", "c", 200, ""},
      {"Postgres", "public", "t", 200, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sampleQuery(c.engine, c.schema, c.name, c.n), c.want)
        << c.engine << " " << c.schema << "." << c.name;
  }
}

// Rows outside 1 to 5000 become 200 for any engine, even an unknown one. A port is replaced only
// when it is exactly 0 and the engine has a default, so -5 stays -5 and "oracle" keeps 0.
TEST(DBReqDefaultsTest, RowsAndPorts) {
  struct Case {
    std::string engine;
    int64_t rows, port;
    int64_t wantRows, wantPort;
  } cases[] = {
      {"postgres", 0, 0, 200, 5432},        {"mysql", -1, 0, 200, 3306},
      {"sqlserver", 5001, 0, 200, 1433},    {"mongodb", 1, 0, 1, 27017},
      {"postgres", 5000, 6543, 5000, 6543}, {"mysql", 17, -5, 17, -5},
      {"Postgres", 0, 0, 200, 0},           {"oracle", 300, 0, 300, 0},
  };
  for (const Case& c : cases) {
    DBReq r;
    r.Engine = c.engine;
    r.Rows = c.rows;
    r.Port = c.port;
    r.defaults();
    EXPECT_EQ(r.Rows, c.wantRows) << c.engine << " rows " << c.rows;
    EXPECT_EQ(r.Port, c.wantPort) << c.engine << " port " << c.port;
  }
}

// The strings are built with explicit lengths, because a plain literal would end at the NUL and
// the check would see a valid setting. The error names the setting that is at fault, never its
// content.
TEST(CheckSettingsTest, RefusesNulBytesWithoutShowingTheValue) {
  struct Case {
    ConnSettings s;
    std::string want;  // empty: accepted
  } cases[] = {
      {{"h", 1, "u", "p", "d"}, ""},
      {{std::string("h\0x", 3), 1, "u", "p", "d"}, "the host holds a NUL byte"},
      {{"h", 1, std::string("u\0", 2), "p", "d"}, "the user holds a NUL byte"},
      {{"h", 1, "u", std::string("sec\0ret", 7), "d"}, "the password holds a NUL byte"},
      {{"h", 1, "u", "p", std::string("d\0b", 3)}, "the database holds a NUL byte"},
  };
  for (const Case& c : cases) {
    Status st = CheckSettings(c.s);
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << st.message();
    } else {
      EXPECT_EQ(st.message(), "invalid connection setting: " + c.want);
      // "sec" is the part of the password before its NUL byte, the piece that would show if the
      // value were printed as a C string.
      EXPECT_EQ(st.message().find("sec"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kestrune
