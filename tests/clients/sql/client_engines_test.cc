// The three SQL clients against their engines' test servers: PostgreSQL
// (tests/servers/postgres.sh) over libpq, MariaDB (tests/servers/mariadb.sh)
// over MariaDB Connector/C, and the project's TDS test server
// (tests/servers/tds_server.py) over FreeTDS. Each hands values over in the
// kinds of their column types, and a failed or half-read query leaves the
// connection usable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clients/sql/sql_client.h"
#include "support/sql_servers.h"

namespace kestrune {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using testing::SqlTestServer;

/// One client and what its fixture server gives.
struct ClientEngine {
  std::string name;  ///< the engine, as a request names it
  Connector connect;
  std::string valuesQuery;  ///< rows of the customers table
  std::vector<std::string> columns;
  std::vector<std::vector<SqlValue>> rows;
  std::string failingQuery;
  ::testing::Matcher<const std::string&> failingError;
  std::string halfReadQuery;  ///< a query of many rows, of which one is read
  std::string nextQuery;      ///< a query read to its end afterwards
  int nextRows;
};

void PrintTo(const ClientEngine& e, std::ostream* os) { *os << e.name; }

const SqlBytes kPhoto{std::string("\0carol.bin@example.net\0", 23)};

const ClientEngine kClientEngines[] = {
    {"postgres",
     ConnectPostgres,
     "SELECT id, name, card_big, card_dbl, ratio, amount, active, photo, created, seen, born, "
     "small, code, NULL::text AS nothing, 'Infinity'::float8 AS inf, 'infinity'::timestamp AS "
     "never FROM customers WHERE id = 1",
     {"id", "name", "card_big", "card_dbl", "ratio", "amount", "active", "photo", "created", "seen",
      "born", "small", "code", "nothing", "inf", "never"},
     {{
         int64_t{1},
         std::string("Alice"),
         int64_t{4111111111111111},
         4111111111111111.0,
         1.1f,
         std::string("9876543210.00"),
         true,
         kPhoto,
         DateTime{2024, 1, 2, 3, 4, 5, 500000000, 0, "UTC"},
         DateTime{2024, 1, 1, 21, 34, 5, 123000000, 0, "UTC"},
         DateTime{1990, 5, 17, 0, 0, 0, 0, 0, "UTC"},
         int64_t{42},
         std::string("ab"),
         SqlNull{},
         std::numeric_limits<double>::infinity(),
         std::string("infinity"),
     }},
     "SELECT * FROM public.secrets",
     Eq("ERROR:  permission denied for table secrets"),
     "SELECT * FROM public.many",
     "SELECT 1",
     1},
    {"mysql",
     ConnectMySql,
     "SELECT id, name, card_big, card_dbl, ratio, amount, active, photo, created, born, small, "
     "code, NULL AS nothing, -7 AS neg FROM customers WHERE id = 1",
     {"id", "name", "card_big", "card_dbl", "ratio", "amount", "active", "photo", "created", "born",
      "small", "code", "nothing", "neg"},
     {{
         int64_t{1},
         std::string("Alice"),
         uint64_t{4111111111111111},
         4111111111111111.0,
         1.1f,
         std::string("9876543210.00"),
         int64_t{1},
         kPhoto,
         // Date and time columns stay the server's text.
         std::string("2024-01-02 03:04:05.500000"),
         std::string("1990-05-17"),
         int64_t{42},
         std::string("ab"),
         SqlNull{},
         int64_t{-7},
     }},
     "SELECT * FROM secrets",
     HasSubstr("denied"),
     "SELECT * FROM many",
     "SELECT 'abc'",
     1},
    {"sqlserver",
     ConnectSqlServer,
     "SELECT TOP 3 * FROM [dbo].[customers]",
     {"id", "name", "email", "phone", "card_big", "card_dbl", "ratio", "amount", "active", "note",
      "code", "photo", "created", "seen", "born", "small", "tiny"},
     {{
          int64_t{1},
          std::string("Alice \u00e9"),
          std::string("alice@example.com"),
          int64_t{9876543210},
          int64_t{4111111111111111},
          4111111111111111.0,
          static_cast<double>(1.1f),  // real arrives widened to 64 bits
          std::string("9876543210.00"),
          true,
          std::string("first line\nsecond bob@example.org"),
          std::string("ab"),
          kPhoto,
          DateTime{2024, 1, 2, 3, 4, 5, 500000000, 0, "UTC"},
          // The local time of the value with its offset; the zone has no name.
          DateTime{2024, 1, 2, 3, 4, 5, 123000000, 19800, ""},
          DateTime{1990, 5, 17, 0, 0, 0, 0, 0, "UTC"},
          int64_t{42},
          uint64_t{200},
      },
      {int64_t{2}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{},
       SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{},
       SqlNull{}},
      {int64_t{3}, std::string("Dave"), std::string("dave@example.com"), SqlNull{}, SqlNull{},
       9876543210.0, SqlNull{}, SqlNull{}, false, SqlNull{}, std::string("xy"), SqlNull{},
       SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}, SqlNull{}}},
     "SELECT TOP 5 * FROM [dbo].[vanished]",
     Eq("Invalid object name 'dbo.vanished'."),
     "SELECT TOP 200 * FROM [dbo].[many]",
     "SELECT TOP 2 * FROM [dbo].[many]",
     2},
};

class SqlClientTest : public ::testing::TestWithParam<ClientEngine> {
 protected:
  Result<std::unique_ptr<SqlConn>> Connect() {
    InitSqlClients();
    return GetParam().connect(server_.Settings(),
                              std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }

  SqlTestServer server_{GetParam().name};
};

// The client hands values over in the kinds of their column types.
TEST_P(SqlClientTest, ValueKindsFollowColumnTypes) {
  const ClientEngine& e = GetParam();
  auto db = Connect();
  ASSERT_TRUE(db.Ok()) << db.Error();
  auto rows = db.Value()->Query(e.valuesQuery);
  ASSERT_TRUE(rows.Ok()) << rows.Error();
  auto cols = rows.Value()->Columns();
  ASSERT_TRUE(cols.Ok());
  ASSERT_EQ(cols.Value(), e.columns);
  std::vector<SqlValue> v;
  for (std::size_t r = 0; r < e.rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r + 1));
    ASSERT_TRUE(rows.Value()->Next());
    ASSERT_TRUE(rows.Value()->Read(v).Ok());
    const std::vector<SqlValue>& want = e.rows[r];
    ASSERT_EQ(v.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_TRUE(v[i] == want[i]) << "column " << cols.Value()[i] << " kind " << v[i].index();
    }
  }
  EXPECT_FALSE(rows.Value()->Next());
  EXPECT_TRUE(rows.Value()->Error().Ok());
}

TEST_P(SqlClientTest, FailedQueryAndAHalfReadResultLeaveTheConnectionUsable) {
  const ClientEngine& e = GetParam();
  auto db = Connect();
  ASSERT_TRUE(db.Ok()) << db.Error();
  auto bad = db.Value()->Query(e.failingQuery);
  ASSERT_FALSE(bad.Ok());
  EXPECT_THAT(bad.Error(), e.failingError);
  {
    // A result left half read is discarded when it closes.
    auto many = db.Value()->Query(e.halfReadQuery);
    ASSERT_TRUE(many.Ok()) << many.Error();
    ASSERT_TRUE(many.Value()->Next());
  }
  auto next = db.Value()->Query(e.nextQuery);
  ASSERT_TRUE(next.Ok()) << next.Error();
  int n = 0;
  while (next.Value()->Next()) ++n;
  EXPECT_EQ(n, e.nextRows);
  EXPECT_TRUE(next.Value()->Error().Ok());
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlClientTest, ::testing::ValuesIn(kClientEngines),
                         testing::EngineName<ClientEngine>);

TEST(PostgresClientTest, PrefersTls) {
  InitSqlClients();
  auto db = ConnectPostgres(testing::SqlSettingsFromEnv("KS_PG"),
                            std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(db.Ok()) << db.Error();
  auto rows = db.Value()->Query("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
  ASSERT_TRUE(rows.Ok()) << rows.Error();
  ASSERT_TRUE(rows.Value()->Next());
  std::vector<SqlValue> v;
  ASSERT_TRUE(rows.Value()->Read(v).Ok());
  EXPECT_TRUE(v.at(0) == SqlValue(std::string("true")));
}

}  // namespace
}  // namespace kestrune
