// The SQL scanner and the libpq client against a real PostgreSQL server
// (tests/servers/postgres.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/loopback_socket.h"
#include "support/sql_scan_fixture.h"

namespace kestrune {
namespace {

using testing::BySource;
using testing::Holds;
using testing::kBullet6;
using testing::LoopbackSocket;
using testing::ReqFromEnv;
using testing::RunSqlScan;
using testing::Seen;
using testing::SqlOutcome;

// Covers PostgreSQL at two levels: complete scans through RunSqlScan or ScanSql, and the client
// alone through ConnectPostgres. Each test takes a fresh request from PgReq, which reads the KS_PG
// settings of the environment, and most then change a few fields. Scan tests compare the error,
// the table counts and the masked findings; client tests look at single values, the use of TLS and
// the server's error text. The expected counts and rows depend on the fixture database, so a
// change there has to be matched here.
DbReq PgReq() { return ReqFromEnv("postgres", "KS_PG"); }

TEST(PostgresScanTest, FindsEveryValueWithItsTableRowAndColumn) {
  DbReq req = PgReq();
  // Caps the sample of each table, so "many" gives exactly rows 1 to 5.
  req.rows = 5;
  SqlOutcome out = RunSqlScan(req);
  ASSERT_FALSE(out.err) << *out.err;
  // customers, odd"name, sales.orders and many are sampled; secrets is listed
  // but cannot be read as a whole.
  EXPECT_EQ(out.scanned, 4);
  EXPECT_EQ(out.skipped, 1);
  auto got = BySource(out.findings);
  const std::vector<Seen> customers = {
      {"public.customers", "row 1 \u00b7 email", "EMAIL", "al\u2022\u2022\u2022@example.com"},
      {"public.customers", "row 1 \u00b7 phone", "PHONE", std::string(kBullet6) + "3210"},
      // A card number in a bigint column is its digits ...
      {"public.customers", "row 1 \u00b7 card_big", "PAN",
       "411111 " + std::string(kBullet6) + " 1111"},
      // ... in a double column 4.111111111111111e+15, which is none; numeric
      // stays the server's text.
      {"public.customers", "row 1 \u00b7 amount", "PHONE", std::string(kBullet6) + "3210"},
      // A value with a line break is one unit at its row and column.
      {"public.customers", "row 1 \u00b7 note", "EMAIL", "bo\u2022@example.org"},
      // bytea arrives decoded, NUL bytes and all.
      {"public.customers", "row 1 \u00b7 photo", "EMAIL",
       "ca\u2022\u2022\u2022\u2022\u2022\u2022\u2022@example.net"},
      // Row 2 holds NULLs only; a double 9876543210 is 9.87654321e+09: no phone.
      {"public.customers", "row 3 \u00b7 email", "EMAIL", "da\u2022\u2022@example.com"},
  };
  EXPECT_EQ(got["public.customers"], customers);
  // The quote in the table's name must be escaped in the query, yet the source shows the name as
  // it is.
  EXPECT_EQ(got["public.odd\"name"], (std::vector<Seen>{{"public.odd\"name", "row 1 \u00b7 contact",
                                                         "EMAIL", "ev\u2022@example.com"}}));
  // A table outside "public" shows that the source carries the table's own schema.
  EXPECT_EQ(got["sales.orders"],
            (std::vector<Seen>{{"sales.orders", "row 1 \u00b7 card", "PAN",
                                "411111 " + std::string(kBullet6) + " 1111"}}));
  ASSERT_EQ(got["public.many"].size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got["public.many"][i].location, "row " + std::to_string(i + 1) + " \u00b7 email");
  }
  // count is used because operator[] would insert an empty entry for secrets and upset the size
  // checked next.
  EXPECT_EQ(got.count("public.secrets"), 0u);
  EXPECT_EQ(got.size(), 4u);
}

TEST(PostgresScanTest, SampleSizeDefaultsTo200AndKeepsTheGivenOne) {
  // Sample size asked for and findings expected from "many". 0, -3 and 5001 are out of range and
  // become 200. Both 250 and 5000 give 250, the first through the limit and the second because the
  // table ends there.
  struct Case {
    int64_t rows;
    std::size_t want;
  } cases[] = {{0, 200}, {-3, 200}, {5001, 200}, {1, 1}, {250, 250}, {5000, 250}};
  for (const Case& c : cases) {
    DbReq req = PgReq();
    req.rows = c.rows;
    // Card detection is off, so the count rests on the personal data in each row alone.
    req.cards = false;
    req.pii = true;
    SqlOutcome out = RunSqlScan(req);
    ASSERT_FALSE(out.err) << *out.err;
    std::size_t many = std::count_if(out.findings.begin(), out.findings.end(),
                                     [](const Seen& s) { return s.source == "public.many"; });
    EXPECT_EQ(many, c.want) << "rows " << c.rows;
  }
}

TEST(PostgresScanTest, SwitchesChooseTheDetectors) {
  DbReq req = PgReq();
  // Only this switch is set. The customers table also holds e-mail addresses and phone numbers, so
  // a detector running unasked would show up as another type.
  req.cards = true;
  SqlOutcome cards = RunSqlScan(req);
  ASSERT_FALSE(cards.err) << *cards.err;
  // Without this check the loop below would pass on an empty list.
  EXPECT_FALSE(cards.findings.empty());
  for (const Seen& s : cards.findings) EXPECT_EQ(s.type, "PAN") << s;
}

TEST(PostgresScanTest, DatabaseWithoutTables) {
  DbReq req = PgReq();
  req.database = testing::RequiredEnv("KS_PG_EMPTY_DB");
  SqlOutcome out = RunSqlScan(req);
  // A database with nothing to scan is a success with zero counts, not an error.
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 0);
  EXPECT_EQ(out.skipped, 0);
  EXPECT_TRUE(out.findings.empty());
}

TEST(PostgresScanTest, StopDuringATableEndsItAndStartsNoOther) {
  DbReq req = PgReq();
  req.cards = false;
  req.pii = true;
  // The request comes from inside the finding callback, so the scan is in the middle of a row when
  // it is told to stop.
  SqlOutcome out = RunSqlScan(req, [](Job& job, const Finding&) { job.RequestStop(); });
  EXPECT_FALSE(out.err) << *out.err;
  // Every readable table holds findings, so the first one sampled is the last.
  EXPECT_EQ(out.scanned, 1);
  // The loop compares each finding with the first one, so there has to be one.
  ASSERT_FALSE(out.findings.empty());
  // The row being scanned is finished; no further row or table is read.
  for (const Seen& s : out.findings) {
    EXPECT_EQ(s.source, out.findings[0].source) << s;
    EXPECT_EQ(s.location.substr(0, 6), out.findings[0].location.substr(0, 6)) << s;
  }
}

TEST(PostgresScanTest, StopBeforeTheFirstTable) {
  // The job is built by hand because the callback of RunSqlScan runs only once there is a finding,
  // too late for a stop before the first table.
  auto job = std::make_shared<Job>("db", "t");
  job->RequestStop();
  // A stopped scan counts as Ok, so callers cannot tell from the result alone that it was cut
  // short.
  EXPECT_TRUE(ScanSql(*job, PgReq()).Ok());
  EXPECT_EQ(job->scanned.load(), 0);
  EXPECT_TRUE(testing::FindingsOf(*job).empty());
}

TEST(PostgresScanTest, ConnectionFailures) {
  // Has to outlive the loop, as the "closed port" case takes its port by reference.
  LoopbackSocket closed(false);
  struct Case {
    const char* name;
    std::function<void(DbReq&)> change;
    std::string want;  // part of the error after "connection failed: "
  } cases[] = {
      {"wrong password", [](DbReq& r) { r.password = "Wrong-Secret-42"; },
       "password authentication failed for user \"ks_scan\""},
      {"closed port", [&](DbReq& r) { r.port = closed.Port(); }, "Connection refused"},
      // Every setting is its own parameter: these stay database names.
      {"options in the name", [](DbReq& r) { r.database = "x sslmode=disable"; },
       "database \"x sslmode=disable\" does not exist"},
      {"URL as the name",
       [](DbReq& r) { r.database = "postgresql://ks_scan@127.0.0.1/ksdata?sslmode=disable"; },
       "database \"postgresql://ks_scan@127.0.0.1/ksdata?sslmode=disable\" does not exist"},
      {"port out of range", [](DbReq& r) { r.port = 70000; }, "invalid port 70000"},
      {"host list", [](DbReq& r) { r.host = "127.0.0.1,127.0.0.2"; }, "invalid host"},
      {"socket directory", [](DbReq& r) { r.host = "/tmp"; }, "invalid host"},
  };
  for (const Case& c : cases) {
    // A new request per case keeps one case's change out of the next.
    DbReq req = PgReq();
    c.change(req);
    SqlOutcome out = RunSqlScan(req);
    ASSERT_TRUE(out.err) << c.name;
    EXPECT_EQ(out.err->rfind("connection failed: ", 0), 0u) << c.name << ": " << *out.err;
    EXPECT_NE(out.err->find(c.want), std::string::npos) << c.name << ": " << *out.err;
    // libpq ends its messages with a line feed, which must be gone from the error shown.
    EXPECT_NE(out.err->back(), '\n') << c.name;
    // The password is read after the change, so in the first case it is the wrong one that must
    // not appear.
    EXPECT_FALSE(Holds(out.err, req.password)) << c.name << ": " << *out.err;
    EXPECT_EQ(out.scanned + out.skipped, 0) << c.name;
  }
}

TEST(PostgresScanTest, SettingWithANulByteIsRefusedBeforeConnecting) {
  DbReq req = PgReq();
  // The length 8 keeps the NUL and the "x" after it (6 + 1 + 1). Without it the string would end
  // at the NUL and be plain "ksdata".
  req.database = std::string("ksdata\0x", 8);
  SqlOutcome out = RunSqlScan(req);
  // The text lacks the "connection failed: " prefix of the other errors, which sets this refusal
  // apart from a failed attempt to connect.
  EXPECT_EQ(out.err, "invalid connection setting: the database holds a NUL byte");
}

TEST(PostgresScanTest, ListenerThatNeverAnswersFailsWithinTheDeadline) {
  LoopbackSocket silent(true);
  DbReq req = PgReq();
  req.port = silent.Port();
  SqlOutcome out = RunSqlScan(req);
  ASSERT_TRUE(out.err);
  EXPECT_EQ(*out.err, "connection failed: timeout expired");
  // The connection limit is 8 seconds and the check's deadline 10.
  EXPECT_LT(out.seconds, 20) << "took " << out.seconds << " s";
}

// The client hands values over in the kinds of their column types.
TEST(PostgresClientTest, ValueKindsFollowColumnTypes) {
  InitSqlClients();
  DbReq r = PgReq();
  // The deadline is a point in time on the steady clock, so changes to the system time do not move
  // it.
  auto db = ConnectPostgres(ConnSettings{r.host, r.port, r.user, r.password, r.database},
                            std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(db.Ok()) << db.Error();
  // The last three columns are made up in the query for cases the row lacks: a NULL, an infinite
  // double and a timestamp that is no calendar date.
  auto rows = db.Value()->Query(
      "SELECT id, name, card_big, card_dbl, ratio, amount, active, photo, created, seen, born, "
      "small, code, NULL::text AS nothing, 'Infinity'::float8 AS inf, 'infinity'::timestamp AS "
      "never FROM customers WHERE id = 1");
  ASSERT_TRUE(rows.Ok()) << rows.Error();
  auto cols = rows.Value()->Columns();
  ASSERT_TRUE(cols.Ok());
  EXPECT_EQ(cols.Value().size(), 16u);
  EXPECT_EQ(cols.Value()[9], "seen");
  ASSERT_TRUE(rows.Value()->Next());
  std::vector<SqlValue> v;
  ASSERT_TRUE(rows.Value()->Read(v).Ok());
  // In the order of the select list. Date and time columns become DateTime, with the fraction in
  // nanoseconds, so half a second is 500000000, and a plain date is midnight. The infinite
  // timestamp fits no DateTime and stays text, while the infinite double remains a double.
  const std::vector<SqlValue> want = {
      int64_t{1},
      std::string("Alice"),
      int64_t{4111111111111111},
      4111111111111111.0,
      1.1f,
      std::string("9876543210.00"),
      true,
      SqlBytes{std::string("\0carol.bin@example.net\0", 23)},
      DateTime{2024, 1, 2, 3, 4, 5, 500000000, 0, "UTC"},
      DateTime{2024, 1, 1, 21, 34, 5, 123000000, 0, "UTC"},
      DateTime{1990, 5, 17, 0, 0, 0, 0, 0, "UTC"},
      int64_t{42},
      std::string("ab"),
      SqlNull{},
      std::numeric_limits<double>::infinity(),
      std::string("infinity"),
  };
  // Has to hold before the loop, which indexes both lists by the same position.
  ASSERT_EQ(v.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The comparison covers the kind as well as the value, and the printed index tells which kind
    // arrived.
    EXPECT_TRUE(v[i] == want[i]) << "column " << cols.Value()[i] << " kind " << v[i].index();
  }
  EXPECT_FALSE(rows.Value()->Next());
  // A read that failed could also end the rows, so the error is checked separately.
  EXPECT_TRUE(rows.Value()->Error().Ok());
}

TEST(PostgresClientTest, PrefersTls) {
  InitSqlClients();
  DbReq r = PgReq();
  auto db = ConnectPostgres(ConnSettings{r.host, r.port, r.user, r.password, r.database},
                            std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(db.Ok()) << db.Error();
  // pg_stat_ssl has a row per server process, so the query picks the one serving this connection.
  // The cast to text makes the answer "true" instead of a bool.
  auto rows = db.Value()->Query("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
  ASSERT_TRUE(rows.Ok()) << rows.Error();
  ASSERT_TRUE(rows.Value()->Next());
  std::vector<SqlValue> v;
  ASSERT_TRUE(rows.Value()->Read(v).Ok());
  EXPECT_TRUE(v.at(0) == SqlValue(std::string("true")));
}

TEST(PostgresClientTest, FailedQueryGivesTheServersText) {
  InitSqlClients();
  DbReq r = PgReq();
  auto db = ConnectPostgres(ConnSettings{r.host, r.port, r.user, r.password, r.database},
                            std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(db.Ok()) << db.Error();
  auto rows = db.Value()->Query("SELECT * FROM public.secrets");
  ASSERT_FALSE(rows.Ok());
  // Compared in full, so the severity with its two spaces is kept and no line feed may follow.
  EXPECT_EQ(rows.Error(), "ERROR:  permission denied for table secrets");
  // The connection stays usable.
  EXPECT_TRUE(db.Value()->Query("SELECT 1").Ok());
}

}  // namespace
}  // namespace kestrune
