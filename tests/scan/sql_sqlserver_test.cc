// The SQL scanner and the FreeTDS db-lib client against the project's TDS
// test server (tests/servers/tds_server.py) over TCP.
#include <gtest/gtest.h>

#include <map>

#include "support/loopback_socket.h"
#include "support/sql_scan_fixture.h"

namespace kestrune {
namespace {

using testing::BySource;
using testing::Holds;
using testing::kBullet6;
using testing::LoopbackSocket;
using testing::RunSqlScan;
using testing::Seen;
using testing::SqlOutcome;
using testing::TdsReq;
using testing::TdsServer;

// The sample of five rows bounds every table, so the counts below are exact. dbo.many, which gives
// 250 findings when the sample size is 5000 (see the next test), must stop at row 5 here.
TEST(SqlServerScanTest, FindsEveryValueWithItsTableRowAndColumn) {
  TdsServer srv;
  DbReq req = TdsReq(srv);
  req.rows = 5;
  SqlOutcome out = RunSqlScan(req);
  ASSERT_FALSE(out.err) << *out.err;
  // secrets refuses the select and vanished is listed but gone: both skipped.
  EXPECT_EQ(out.scanned, 4);
  EXPECT_EQ(out.skipped, 2);
  // Findings are grouped by table, so the order in which the server lists the tables does not
  // matter. Within one table the order still counts, because whole vectors are compared.
  auto got = BySource(out.findings);
  // Row 2 holds NULL in all columns after the first, as ValueKindsFollowColumnTypes reads it, so
  // it gives no finding but keeps its number: the next hit is row 3. Numeric columns are searched
  // too, and 9876543210 is shown masked down to its last four digits, 3210.
  const std::vector<Seen> customers = {
      {"dbo.customers", "row 1 \u00b7 email", "EMAIL", "al\u2022\u2022\u2022@example.com"},
      {"dbo.customers", "row 1 \u00b7 phone", "PHONE", kBullet6 + "3210"},
      {"dbo.customers", "row 1 \u00b7 card_big", "PAN", "411111 " + kBullet6 + " 1111"},
      {"dbo.customers", "row 1 \u00b7 amount", "PHONE", kBullet6 + "3210"},
      {"dbo.customers", "row 1 \u00b7 note", "EMAIL", "bo\u2022@example.org"},
      {"dbo.customers", "row 1 \u00b7 photo", "EMAIL",
       "ca\u2022\u2022\u2022\u2022\u2022\u2022\u2022@example.net"},
      {"dbo.customers", "row 3 \u00b7 email", "EMAIL", "da\u2022\u2022@example.com"},
  };
  EXPECT_EQ(got["dbo.customers"], customers);
  // The source is the bare table name. The doubled bracket in [odd]]name] belongs only to the
  // query text and must not leak into a finding.
  EXPECT_EQ(got["dbo.odd]name"], (std::vector<Seen>{{"dbo.odd]name", "row 1 \u00b7 contact",
                                                     "EMAIL", "ev\u2022@example.com"}}));
  EXPECT_EQ(got["sales.orders"], (std::vector<Seen>{{"sales.orders", "row 1 \u00b7 card", "PAN",
                                                     "411111 " + kBullet6 + " 1111"}}));
  // This has to be an ASSERT, since reading element 4 of a shorter vector on the next line would
  // be undefined behaviour.
  ASSERT_EQ(got["dbo.many"].size(), 5u);
  EXPECT_EQ(got["dbo.many"][4].location, "row 5 \u00b7 email");
  // The lookups above add an empty entry for a table that is missing, and their own comparisons
  // catch that. What this size proves is that no fifth table has a finding.
  EXPECT_EQ(got.size(), 4u);
}

// Sizes from 1 to 5000 are kept and others become 200. Both sides of the upper bound are tried:
// 5001 falls back to 200, while 5000 is kept and gives 250 findings, more than the default could
// ever give.
TEST(SqlServerScanTest, SampleSizeDefaultsTo200AndKeepsTheGivenOne) {
  TdsServer srv;
  struct Case {
    int64_t rows;
    std::size_t want;
  } cases[] = {{0, 200}, {5001, 200}, {1, 1}, {5000, 250}};
  for (const Case& c : cases) {
    DbReq req = TdsReq(srv);
    req.rows = c.rows;
    req.pii = true;
    SqlOutcome out = RunSqlScan(req);
    ASSERT_FALSE(out.err) << *out.err;
    std::size_t many = 0;
    // The comparison adds 1 for a finding in dbo.many and 0 for any other, so the remaining
    // tables, which are scanned as well, do not disturb the count.
    for (const Seen& s : out.findings) many += s.source == "dbo.many";
    EXPECT_EQ(many, c.want) << "rows " << c.rows;
  }
}

TEST(SqlServerScanTest, DatabaseWithoutTables) {
  TdsServer srv;
  DbReq req = TdsReq(srv);
  req.database = "ksempty";
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  // An empty table list is a normal result: the job ends without an error and neither counter
  // moves.
  EXPECT_EQ(out.scanned + out.skipped, 0);
}

TEST(SqlServerScanTest, RowsEndedByAnErrorStillCountTheTableAsScanned) {
  TdsServer srv;
  DbReq req = TdsReq(srv);
  req.database = "kscut";
  req.pii = true;
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 2);
  // A table that fails after it has sent rows is not skipped, unlike one whose select is refused
  // outright. Its two findings are kept, and the scan goes on to dbo.after over a connection that
  // has just reported an error.
  EXPECT_EQ(out.skipped, 0);
  const std::vector<Seen> want = {
      {"dbo.cut", "row 1 \u00b7 email", "EMAIL", "fi\u2022\u2022\u2022@example.com"},
      {"dbo.cut", "row 2 \u00b7 email", "EMAIL", "se\u2022\u2022\u2022\u2022@example.com"},
      {"dbo.after", "row 1 \u00b7 email", "EMAIL", "af\u2022\u2022\u2022@example.com"},
  };
  EXPECT_EQ(out.findings, want);
}

TEST(SqlServerScanTest, AnUnreadableRowUsesUpItsRowNumber) {
  // The third row of the sample is a compute row, which has other columns
  // than the result: it cannot be read, and the next row is row 4.
  TdsServer srv;
  DbReq req = TdsReq(srv);
  req.database = "ksalt";
  req.pii = true;
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  // One row that cannot be read does not turn the table into a skipped one. If that row took no
  // number, the last finding below would be at row 3 instead of row 4.
  EXPECT_EQ(out.scanned, 1);
  const std::vector<Seen> want = {
      {"dbo.totals", "row 1 \u00b7 email", "EMAIL", "an\u2022@example.com"},
      {"dbo.totals", "row 2 \u00b7 email", "EMAIL", "be\u2022@example.com"},
      {"dbo.totals", "row 4 \u00b7 email", "EMAIL", "ca\u2022@example.com"},
  };
  EXPECT_EQ(out.findings, want);
}

// A failure while listing is fatal to the job, whereas a failing select costs only its own table.
// The server's message is passed on behind the prefix "listing tables: ", and both counters stay
// at zero.
TEST(SqlServerScanTest, CatalogueFailuresEndTheScanBeforeAnyTable) {
  TdsServer srv;
  struct Case {
    const char* database;
    std::string want;
  } cases[] = {
      {"kslistfail", "listing tables: Divide by zero error encountered."},
      {"ksnocatalogue",
       "listing tables: The SELECT permission was denied on the object 'TABLES', database "
       "'mssqlsystemresource', schema 'INFORMATION_SCHEMA'."},
  };
  for (const Case& c : cases) {
    DbReq req = TdsReq(srv);
    req.database = c.database;
    SqlOutcome out = RunSqlScan(req);
    EXPECT_EQ(out.err, c.want) << c.database;
    EXPECT_EQ(out.scanned + out.skipped, 0) << c.database;
  }
}

TEST(SqlServerScanTest, StopDuringATableEndsItAndStartsNoOther) {
  TdsServer srv;
  DbReq req = TdsReq(srv);
  req.pii = true;
  // The stop is requested from inside the finding callback, so it arrives while a table is being
  // read. The table in hand still counts as scanned, and a requested stop is not reported as an
  // error.
  SqlOutcome out = RunSqlScan(req, [](Job& job, const Finding&) { job.RequestStop(); });
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 1);
  ASSERT_FALSE(out.findings.empty());
  for (const Seen& s : out.findings) {
    EXPECT_EQ(s.source, out.findings[0].source) << s;
    EXPECT_EQ(s.location.substr(0, 6), out.findings[0].location.substr(0, 6)) << s;
  }
}

TEST(SqlServerScanTest, ConnectionFailures) {
  TdsServer srv;
  LoopbackSocket closed(false);
  struct Case {
    const char* name;
    std::function<void(DbReq&)> change;
    std::string want;
  } cases[] = {
      {"wrong password", [](DbReq& r) { r.password = "Wrong-Secret-42"; },
       "connection failed: Login failed for user 'ks_scan'."},
      {"closed port", [&](DbReq& r) { r.port = closed.Port(); },
       "connection failed: Unable to connect: Adaptive Server is unavailable or does not exist "
       "(127.0.0.1) (Connection refused)"},
      // The database travels in the login record, never as text of a string.
      {"options in the name", [](DbReq& r) { r.database = "ksdata;encrypt=false"; },
       "connection failed: Cannot open database \"ksdata;encrypt=false\" requested by the login. "
       "The login failed."},
  };
  for (const Case& c : cases) {
    // A new request for each case keeps one case's change from reaching the next.
    DbReq req = TdsReq(srv);
    c.change(req);
    SqlOutcome out = RunSqlScan(req);
    EXPECT_EQ(out.err, c.want) << c.name;
    // The password is taken from the changed request, so in the first case it is the rejected one
    // that must not appear in the error.
    EXPECT_FALSE(Holds(out.err, req.password)) << c.name;
  }
}

TEST(SqlServerScanTest, ListenerThatNeverAnswersFailsWithinTheDeadline) {
  LoopbackSocket silent(true);
  // This server only supplies valid request fields; the port is then pointed at the silent
  // listener.
  TdsServer unused;
  DbReq req = TdsReq(unused);
  req.port = silent.Port();
  SqlOutcome out = RunSqlScan(req);
  ASSERT_TRUE(out.err);
  // A reverse search limited to position 0 succeeds only when the text starts with the prefix.
  // What follows the prefix is left open.
  EXPECT_EQ(out.err->rfind("connection failed: Adaptive Server connection timed out", 0), 0u)
      << *out.err;
  EXPECT_LT(out.seconds, 20) << "took " << out.seconds << " s";
}

TEST(SqlServerScanTest, PortZeroMeans1433) {
  TdsServer srv(1433);
  // Port 0 leaves no way to name another port, so the test can only run when the server really got
  // 1433.
  if (srv.Port() != 1433) GTEST_SKIP() << "port 1433 is taken on this machine";
  DbReq req = TdsReq(srv);
  req.port = 0;
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 4);
}

TEST(SqlServerClientTest, ValueKindsFollowColumnTypes) {
  TdsServer srv;
  // The client tests bypass RunSqlScan, so they set up the client libraries themselves before they
  // connect.
  InitSqlClients();
  DbReq r = TdsReq(srv);
  auto db = ConnectSqlServer(ConnSettings{r.host, r.port, r.user, r.password, r.database},
                             std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(db.Ok()) << db.Error();
  auto rows = db.Value()->Query("SELECT TOP 3 * FROM [dbo].[customers]");
  ASSERT_TRUE(rows.Ok()) << rows.Error();
  auto cols = rows.Value()->Columns();
  ASSERT_TRUE(cols.Ok());
  ASSERT_EQ(cols.Value().size(), 17u);
  ASSERT_TRUE(rows.Value()->Next());
  std::vector<SqlValue> v;
  ASSERT_TRUE(rows.Value()->Read(v).Ok());
  // Comparing the variants checks the type as well as the value: int64_t{200} would not equal
  // uint64_t{200}. The length 23 in the bytes value is the 21 characters of the address plus a NUL
  // at each end; without it the string would end at the first NUL and be empty.
  const std::vector<SqlValue> want = {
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
      SqlBytes{std::string("\0carol.bin@example.net\0", 23)},
      DateTime{2024, 1, 2, 3, 4, 5, 500000000, 0, "UTC"},
      // The local time of the value with its offset; the zone has no name.
      DateTime{2024, 1, 2, 3, 4, 5, 123000000, 19800, ""},
      DateTime{1990, 5, 17, 0, 0, 0, 0, 0, "UTC"},
      int64_t{42},
      uint64_t{200},
  };
  ASSERT_EQ(v.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(v[i] == want[i]) << "column " << cols.Value()[i] << " kind " << v[i].index();
  }
  ASSERT_TRUE(rows.Value()->Next());
  // The same vector is read into again, so values left over from the first row would show up as
  // columns that are not NULL.
  ASSERT_TRUE(rows.Value()->Read(v).Ok());
  for (std::size_t i = 1; i < v.size(); ++i) {
    EXPECT_TRUE(std::holds_alternative<SqlNull>(v[i])) << "column " << cols.Value()[i];
  }
}

TEST(SqlServerClientTest, FailedQueryAndACancelledResultLeaveTheConnectionUsable) {
  TdsServer srv;
  InitSqlClients();
  DbReq r = TdsReq(srv);
  auto db = ConnectSqlServer(ConnSettings{r.host, r.port, r.user, r.password, r.database},
                             std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(db.Ok()) << db.Error();
  auto missing = db.Value()->Query("SELECT TOP 5 * FROM [dbo].[vanished]");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Error(), "Invalid object name 'dbo.vanished'.");
  {
    // Only one row is fetched before the result goes out of scope. Its destructor has to dispose
    // of the unread rows, because db-lib refuses a new query while results are pending.
    auto many = db.Value()->Query("SELECT TOP 200 * FROM [dbo].[many]");
    ASSERT_TRUE(many.Ok()) << many.Error();
    ASSERT_TRUE(many.Value()->Next());
  }
  auto again = db.Value()->Query("SELECT TOP 2 * FROM [dbo].[many]");
  ASSERT_TRUE(again.Ok()) << again.Error();
  int n = 0;
  while (again.Value()->Next()) ++n;
  EXPECT_EQ(n, 2);
  // Next() returning false ends the loop for a failure as well as for the last row; only Error()
  // tells the two apart.
  EXPECT_TRUE(again.Value()->Error().Ok());
}

}  // namespace
}  // namespace kestrune
