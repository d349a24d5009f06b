// What the SQL scanner does alike on every engine, run against each engine's
// test server: PostgreSQL (tests/servers/postgres.sh), MariaDB
// (tests/servers/mariadb.sh) and the project's TDS test server
// (tests/servers/tds_server.py) through the real client libraries. The
// fixture databases hold the same tables; what differs is listed per engine.
// Each engine's own behaviour is in sql_quirks_test.cc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/loopback_socket.h"
#include "support/sql_scan_fixture.h"

namespace kestrune {
namespace {

using ::testing::AllOf;
using testing::BySource;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::HasSubstr;
using testing::Holds;
using testing::kBullet6;
using testing::LoopbackSocket;
using ::testing::Not;
using testing::RunSqlScan;
using testing::Seen;
using testing::SqlOutcome;
using testing::SqlTestServer;
using ::testing::StartsWith;

using TextMatcher = ::testing::Matcher<const std::string&>;

/// A connection that fails: how the request is changed (closedPort: a
/// loopback port that refuses connections) and what the error must be.
struct FailureCase {
  std::string name;
  std::function<void(DbReq&, int closedPort)> change;
  TextMatcher error;
};

/// One engine and what its fixture database and client library give.
struct ScanEngine {
  std::string name;      ///< the request's engine
  std::string schema;    ///< of the fixture tables
  std::string oddTable;  ///< a table whose name needs quoting
  bool hasOrders;        ///< whether sales.orders is in the fixture database
  int64_t scanned;       ///< tables sampled in a whole scan
  int64_t skipped;       ///< tables listed but not readable
  std::vector<FailureCase> connectionFailures;
  TextMatcher silentListenerError;  ///< for a server that accepts and never answers
};

void PrintTo(const ScanEngine& e, std::ostream* os) { *os << e.name; }

TextMatcher ConnectionFailed(const std::string& cause) {
  return AllOf(StartsWith("connection failed: "), HasSubstr(cause));
}

const ScanEngine kScanEngines[] = {
    {"postgres",
     "public",
     "odd\"name",
     true,
     // customers, odd"name, sales.orders and many are sampled; secrets is
     // listed but cannot be read as a whole.
     4,
     1,
     {
         {"wrong password", [](DbReq& r, int) { r.password = "Wrong-Secret-42"; },
          ConnectionFailed("password authentication failed for user \"ks_scan\"")},
         {"closed port", [](DbReq& r, int closedPort) { r.port = closedPort; },
          ConnectionFailed("Connection refused")},
         // Every setting is its own parameter: these stay database names.
         {"options in the name", [](DbReq& r, int) { r.database = "x sslmode=disable"; },
          ConnectionFailed("database \"x sslmode=disable\" does not exist")},
         {"URL as the name",
          [](DbReq& r, int) {
            r.database = "postgresql://ks_scan@127.0.0.1/ksdata?sslmode=disable";
          },
          ConnectionFailed(
              "database \"postgresql://ks_scan@127.0.0.1/ksdata?sslmode=disable\" does not exist")},
         {"port out of range", [](DbReq& r, int) { r.port = 70000; },
          ConnectionFailed("invalid port 70000")},
         {"host list", [](DbReq& r, int) { r.host = "127.0.0.1,127.0.0.2"; },
          ConnectionFailed("invalid host")},
         {"socket directory", [](DbReq& r, int) { r.host = "/tmp"; },
          ConnectionFailed("invalid host")},
     },
     Eq("connection failed: timeout expired")},
    {"mysql",
     "ksdata",
     "odd`name",
     false,
     // customers, odd`name and many are sampled; secrets is listed but cannot
     // be read as a whole; ksother.orders lies in another database and is not
     // listed.
     3,
     1,
     {
         {"wrong password", [](DbReq& r, int) { r.password = "Wrong-Secret-42"; },
          ConnectionFailed("Access denied for user 'ks_scan'")},
         {"closed port", [](DbReq& r, int closedPort) { r.port = closedPort; },
          ConnectionFailed("Can't connect to server")},
         // The name stays a database name: the server is asked for exactly it.
         {"options in the name", [](DbReq& r, int) { r.database = "x?tls=false&timeout=1s"; },
          ConnectionFailed("'x?tls=false&timeout=1s'")},
         {"port out of range", [](DbReq& r, int) { r.port = -5; },
          ConnectionFailed("invalid port -5")},
     },
     StartsWith("connection failed: ")},
    {"sqlserver",
     "dbo",
     "odd]name",
     true,
     // secrets refuses the select and vanished is listed but gone: both skipped.
     4,
     2,
     {
         {"wrong password", [](DbReq& r, int) { r.password = "Wrong-Secret-42"; },
          Eq("connection failed: Login failed for user 'ks_scan'.")},
         {"closed port", [](DbReq& r, int closedPort) { r.port = closedPort; },
          Eq("connection failed: Unable to connect: Adaptive Server is unavailable or does not "
             "exist (127.0.0.1) (Connection refused)")},
         // The database travels in the login record, never as text of a string.
         {"options in the name", [](DbReq& r, int) { r.database = "ksdata;encrypt=false"; },
          Eq("connection failed: Cannot open database \"ksdata;encrypt=false\" requested by the "
             "login. The login failed.")},
     },
     StartsWith("connection failed: Adaptive Server connection timed out")},
};

class SqlScanTest : public ::testing::TestWithParam<ScanEngine> {
 protected:
  /// A request for the engine's fixture database, detectors left to the
  /// defaults.
  DbReq Req() const { return testing::ReqFor(GetParam().name, server_.Settings()); }
  /// The source name of a fixture table.
  std::string Source(const std::string& table) const { return GetParam().schema + "." + table; }

  SqlTestServer server_{GetParam().name};
};

TEST_P(SqlScanTest, FindsEveryValueWithItsTableRowAndColumn) {
  const ScanEngine& e = GetParam();
  DbReq req = Req();
  req.rows = 5;
  SqlOutcome out = RunSqlScan(req);
  ASSERT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, e.scanned);
  EXPECT_EQ(out.skipped, e.skipped);
  auto got = BySource(out.findings);
  const std::string customers = Source("customers");
  const std::vector<Seen> wantCustomers = {
      {customers, "row 1 \u00b7 email", "EMAIL", "al\u2022\u2022\u2022@example.com"},
      {customers, "row 1 \u00b7 phone", "PHONE", kBullet6 + "3210"},
      // A card number in a 64-bit integer column is its digits ...
      {customers, "row 1 \u00b7 card_big", "PAN", "411111 " + kBullet6 + " 1111"},
      // ... in a double column 4.111111111111111e+15, which is none; the
      // decimal stays the server's text.
      {customers, "row 1 \u00b7 amount", "PHONE", kBullet6 + "3210"},
      // A value with a line break is one unit at its row and column.
      {customers, "row 1 \u00b7 note", "EMAIL", "bo\u2022@example.org"},
      // Binary values arrive decoded, NUL bytes and all.
      {customers, "row 1 \u00b7 photo", "EMAIL",
       "ca\u2022\u2022\u2022\u2022\u2022\u2022\u2022@example.net"},
      // Row 2 holds NULLs only; a double 9876543210 is 9.87654321e+09: no phone.
      {customers, "row 3 \u00b7 email", "EMAIL", "da\u2022\u2022@example.com"},
  };
  EXPECT_EQ(got[customers], wantCustomers);
  const std::string odd = Source(e.oddTable);
  EXPECT_EQ(got[odd],
            (std::vector<Seen>{{odd, "row 1 \u00b7 contact", "EMAIL", "ev\u2022@example.com"}}));
  if (e.hasOrders) {
    EXPECT_EQ(got["sales.orders"], (std::vector<Seen>{{"sales.orders", "row 1 \u00b7 card", "PAN",
                                                       "411111 " + kBullet6 + " 1111"}}));
  }
  const std::string many = Source("many");
  ASSERT_EQ(got[many].size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[many][i].location, "row " + std::to_string(i + 1) + " \u00b7 email");
  }
  EXPECT_EQ(got.count(Source("secrets")), 0u);
  EXPECT_EQ(got.size(), e.hasOrders ? 4u : 3u);
}

TEST_P(SqlScanTest, SampleSizeDefaultsTo200AndKeepsTheGivenOne) {
  // The table "many" holds 250 rows.
  struct Case {
    int64_t rows;
    std::size_t want;
  } cases[] = {{0, 200}, {-1, 200}, {-3, 200}, {5001, 200}, {1, 1}, {250, 250}, {5000, 250}};
  const std::string many = Source("many");
  for (const Case& c : cases) {
    DbReq req = Req();
    req.rows = c.rows;
    req.cards = false;
    req.pii = true;
    SqlOutcome out = RunSqlScan(req);
    ASSERT_FALSE(out.err) << *out.err;
    std::size_t got = std::count_if(out.findings.begin(), out.findings.end(),
                                    [&](const Seen& s) { return s.source == many; });
    EXPECT_EQ(got, c.want) << "rows " << c.rows;
  }
}

TEST_P(SqlScanTest, SwitchesChooseTheDetectors) {
  DbReq req = Req();
  req.cards = true;
  SqlOutcome cards = RunSqlScan(req);
  ASSERT_FALSE(cards.err) << *cards.err;
  EXPECT_FALSE(cards.findings.empty());
  for (const Seen& s : cards.findings) EXPECT_EQ(s.type, "PAN") << s;
}

TEST_P(SqlScanTest, DatabaseWithoutTables) {
  DbReq req = Req();
  req.database = server_.EmptyDatabase();
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 0);
  EXPECT_EQ(out.skipped, 0);
  EXPECT_TRUE(out.findings.empty());
}

TEST_P(SqlScanTest, StopBeforeTheFirstTable) {
  auto job = std::make_shared<Job>("db", "t");
  job->RequestStop();
  EXPECT_TRUE(ScanSql(*job, Req()).Ok());
  EXPECT_EQ(job->scanned.load(), 0);
  EXPECT_TRUE(testing::FindingsOf(*job).empty());
}

TEST_P(SqlScanTest, StopDuringATableEndsItAndStartsNoOther) {
  DbReq req = Req();
  req.cards = false;
  req.pii = true;
  SqlOutcome out = RunSqlScan(req, [](Job& job, const Finding&) { job.RequestStop(); });
  EXPECT_FALSE(out.err) << *out.err;
  // Every readable table holds findings, so the first one sampled is the last.
  EXPECT_EQ(out.scanned, 1);
  ASSERT_FALSE(out.findings.empty());
  // The row being scanned is finished; no further row or table is read.
  for (const Seen& s : out.findings) {
    EXPECT_EQ(s.source, out.findings[0].source) << s;
    EXPECT_EQ(s.location.substr(0, 6), out.findings[0].location.substr(0, 6)) << s;
  }
}

// The error is "connection failed: " and the library's own text, without the
// password or a line feed at its end.
TEST_P(SqlScanTest, ConnectionFailures) {
  LoopbackSocket closed(false);
  for (const FailureCase& c : GetParam().connectionFailures) {
    SCOPED_TRACE(c.name);
    DbReq req = Req();
    c.change(req, closed.Port());
    SqlOutcome out = RunSqlScan(req);
    ASSERT_TRUE(out.err);
    EXPECT_THAT(*out.err, StartsWith("connection failed: "));
    EXPECT_THAT(*out.err, c.error);
    EXPECT_THAT(*out.err, Not(EndsWith("\n")));
    EXPECT_FALSE(Holds(out.err, req.password)) << *out.err;
    EXPECT_EQ(out.scanned + out.skipped, 0);
  }
}

TEST_P(SqlScanTest, SettingWithANulByteIsRefusedBeforeConnecting) {
  DbReq req = Req();
  req.database = std::string("ksdata\0x", 8);
  SqlOutcome out = RunSqlScan(req);
  EXPECT_EQ(out.err, "invalid connection setting: the database holds a NUL byte");
}

TEST_P(SqlScanTest, ListenerThatNeverAnswersFailsWithinTheDeadline) {
  LoopbackSocket silent(true);
  DbReq req = Req();
  req.port = silent.Port();
  SqlOutcome out = RunSqlScan(req);
  ASSERT_TRUE(out.err);
  EXPECT_THAT(*out.err, GetParam().silentListenerError);
  // The connection limit is 8 seconds and the check's deadline 10.
  EXPECT_LT(out.seconds, 20) << "took " << out.seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlScanTest, ::testing::ValuesIn(kScanEngines),
                         testing::EngineName<ScanEngine>);

}  // namespace
}  // namespace kestrune
