// What the SQL scanner says to each engine: the client it chooses (or the
// engine it refuses) and the sampling query with its quoting.
#include <gtest/gtest.h>

#include "request/requests.h"
#include "scan/sql_scan.h"

namespace kestrune {
namespace {

TEST(DsnForTest, ChoosesTheClientOrRefusesTheEngine) {
  struct Case {
    std::string engine;
    Connector want;  // null: refused
    std::string err;
  } cases[] = {
      {"postgres", ConnectPostgres, ""},
      {"mysql", ConnectMySql, ""},
      {"sqlserver", ConnectSqlServer, ""},
      {"Postgres", nullptr, R"(unsupported engine "Postgres")"},
      {"postgres ", nullptr, R"(unsupported engine "postgres ")"},
      {"mongodb", nullptr, R"(unsupported engine "mongodb")"},
      {"oracle", nullptr, R"(unsupported engine "oracle")"},
      {"", nullptr, R"(unsupported engine "")"},
      {"my\"sql\n", nullptr, R"(unsupported engine "my\"sql\n")"},
  };
  for (const Case& c : cases) {
    DbReq req;
    req.engine = c.engine;
    req.host = "db.example";
    req.port = 15432;
    req.user = "u";
    req.password = "pw";
    req.database = "d";
    Result<Dsn> d = DsnFor(req);
    if (c.want == nullptr) {
      ASSERT_FALSE(d.Ok()) << c.engine;
      EXPECT_EQ(d.Error(), c.err);
      continue;
    }
    ASSERT_TRUE(d.Ok()) << c.engine << ": " << d.Error();
    EXPECT_EQ(d.Value().connect, c.want) << c.engine;
    const ConnSettings& s = d.Value().settings;
    EXPECT_EQ(s.host, "db.example");
    EXPECT_EQ(s.port, 15432);
    EXPECT_EQ(s.user, "u");
    EXPECT_EQ(s.password, "pw");
    EXPECT_EQ(s.database, "d");
  }
}

TEST(SampleQueryTest, QuotesNamesAndLimitsRows) {
  struct Case {
    DbEngine engine;
    std::string schema, name;
    int64_t n;
    std::string want;
  } cases[] = {
      {DbEngine::kPostgres, "public", "customers", 200,
       R"(SELECT * FROM "public"."customers" LIMIT 200)"},
      {DbEngine::kPostgres, "my\"schema", "odd\"\"name", 5,
       R"(SELECT * FROM "my""schema"."odd""""name" LIMIT 5)"},
      {DbEngine::kPostgres, "s", "x`[]", 1, R"(SELECT * FROM "s"."x`[]" LIMIT 1)"},
      {DbEngine::kMySql, "ksdata", "odd`name", 5000,
       "SELECT * FROM `ksdata`.`odd``name` LIMIT 5000"},
      {DbEngine::kMySql, "d", "a\"b", 3, "SELECT * FROM `d`.`a\"b` LIMIT 3"},
      {DbEngine::kSqlServer, "dbo", "odd]name", 200, "SELECT TOP 200 * FROM [dbo].[odd]]name]"},
      {DbEngine::kSqlServer, "d[bo", "[x]]", 7, "SELECT TOP 7 * FROM [d[bo].[[x]]]]]"},
      {DbEngine::kMongoDb, "db", "c", 200, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SampleQuery(c.engine, c.schema, c.name, c.n), c.want) << c.schema << "." << c.name;
  }
}

}  // namespace
}  // namespace kestrune
