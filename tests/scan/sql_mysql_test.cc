// The SQL scanner and the MariaDB Connector/C client against a real MariaDB
// server (tests/servers/mariadb.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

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

// Covers MariaDB at two levels: the whole scanner through RunSqlScan, and the client on its own
// through ConnectMySql. Scan tests take a request from MyReq, which reads the KS_MY settings of
// the environment, change a setting or two and check the outcome's error, table counts, findings
// and duration. Client tests call InitSqlClients, connect under a deadline, then go through Query,
// Next and Read. DripServer and LoopbackSocket take the server's place where the connection has to
// fail.
DbReq MyReq() { return ReqFromEnv("mysql", "KS_MY"); }

TEST(MySqlScanTest, FindsEveryValueWithItsTableRowAndColumn) {
  DbReq req = MyReq();
  req.rows = 5;
  SqlOutcome out = RunSqlScan(req);
  ASSERT_FALSE(out.err) << *out.err;
  // customers, odd`name and many are sampled; secrets is listed but cannot be
  // read as a whole; ksother.orders lies in another database and is not listed.
  EXPECT_EQ(out.scanned, 3);
  EXPECT_EQ(out.skipped, 1);
  // Grouping by source makes the checks independent of the order in which the tables were scanned;
  // within one table the order of the findings still counts.
  auto got = BySource(out.findings);
  const std::vector<Seen> customers = {
      {"ksdata.customers", "row 1 \u00b7 email", "EMAIL", "al\u2022\u2022\u2022@example.com"},
      {"ksdata.customers", "row 1 \u00b7 phone", "PHONE", kBullet6 + "3210"},
      {"ksdata.customers", "row 1 \u00b7 card_big", "PAN", "411111 " + kBullet6 + " 1111"},
      // The double column gives 4.111111111111111e+15; the decimal stays text.
      {"ksdata.customers", "row 1 \u00b7 amount", "PHONE", kBullet6 + "3210"},
      {"ksdata.customers", "row 1 \u00b7 note", "EMAIL", "bo\u2022@example.org"},
      {"ksdata.customers", "row 1 \u00b7 photo", "EMAIL",
       "ca\u2022\u2022\u2022\u2022\u2022\u2022\u2022@example.net"},
      {"ksdata.customers", "row 3 \u00b7 email", "EMAIL", "da\u2022\u2022@example.com"},
  };
  EXPECT_EQ(got["ksdata.customers"], customers);
  EXPECT_EQ(got["ksdata.odd`name"], (std::vector<Seen>{{"ksdata.odd`name", "row 1 \u00b7 contact",
                                                        "EMAIL", "ev\u2022@example.com"}}));
  // This has to be an ASSERT, because the loop below indexes entries 0 to 4.
  ASSERT_EQ(got["ksdata.many"].size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got["ksdata.many"][i].location, "row " + std::to_string(i + 1) + " \u00b7 email");
  }
  // The three tables above have been shown to hold findings, so a size of 3 rules out any other
  // source.
  EXPECT_EQ(got.size(), 3u);
}

TEST(MySqlScanTest, SampleSizeDefaultsTo200AndKeepsTheGivenOne) {
  // Sample size asked for and findings expected from "many". 0, -1 and 5001 are out of range and
  // fall back to 200, while 5000 is accepted and gives 250, since the table has no more rows.
  struct Case {
    int64_t rows;
    std::size_t want;
  } cases[] = {{0, 200}, {-1, 200}, {5001, 200}, {1, 1}, {5000, 250}};
  for (const Case& c : cases) {
    DbReq req = MyReq();
    req.rows = c.rows;
    req.pii = true;
    SqlOutcome out = RunSqlScan(req);
    ASSERT_FALSE(out.err) << *out.err;
    // Other tables add findings too, so only those of "many" are counted.
    std::size_t many = std::count_if(out.findings.begin(), out.findings.end(),
                                     [](const Seen& s) { return s.source == "ksdata.many"; });
    EXPECT_EQ(many, c.want) << "rows " << c.rows;
  }
}

TEST(MySqlScanTest, DatabaseWithoutTables) {
  DbReq req = MyReq();
  req.database = testing::RequiredEnv("KS_MY_EMPTY_DB");
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 0);
  EXPECT_EQ(out.skipped, 0);
  EXPECT_TRUE(out.findings.empty());
}

TEST(MySqlScanTest, LocalhostStillConnectsOverTcp) {
  // The server's socket is in its temp dir, not where the library looks: only
  // TCP reaches it.
  DbReq req = MyReq();
  req.host = "localhost";
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 3);
}

TEST(MySqlScanTest, StopDuringATableEndsItAndStartsNoOther) {
  DbReq req = MyReq();
  req.pii = true;
  // The stop is requested from the finding callback, so it arrives while a table is being read and
  // not between two tables.
  SqlOutcome out = RunSqlScan(req, [](Job& job, const Finding&) { job.RequestStop(); });
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 1);
  ASSERT_FALSE(out.findings.empty());
  for (const Seen& s : out.findings) {
    EXPECT_EQ(s.source, out.findings[0].source) << s;
    EXPECT_EQ(s.location.substr(0, 6), out.findings[0].location.substr(0, 6)) << s;
  }
}

TEST(MySqlScanTest, ConnectionFailures) {
  // Declared before the cases because the "closed port" lambda captures it by reference and asks
  // for its port when the case runs.
  LoopbackSocket closed(false);
  struct Case {
    const char* name;
    std::function<void(DbReq&)> change;
    std::string want;
  } cases[] = {
      {"wrong password", [](DbReq& r) { r.password = "Wrong-Secret-42"; },
       "Access denied for user 'ks_scan'"},
      {"closed port", [&](DbReq& r) { r.port = closed.Port(); }, "Can't connect to server"},
      // The name stays a database name: the server is asked for exactly it.
      {"options in the name", [](DbReq& r) { r.database = "x?tls=false&timeout=1s"; },
       "'x?tls=false&timeout=1s'"},
      {"port out of range", [](DbReq& r) { r.port = -5; }, "invalid port -5"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh request, so a wrong password or port does not carry over into
    // the next one.
    DbReq req = MyReq();
    c.change(req);
    SqlOutcome out = RunSqlScan(req);
    ASSERT_TRUE(out.err) << c.name;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.err->rfind("connection failed: ", 0), 0u) << c.name << ": " << *out.err;
    EXPECT_NE(out.err->find(c.want), std::string::npos) << c.name << ": " << *out.err;
    EXPECT_FALSE(Holds(out.err, req.password)) << c.name << ": " << *out.err;
  }
}

TEST(MySqlScanTest, ListenerThatNeverAnswersFailsWithinTheDeadline) {
  LoopbackSocket silent(true);
  DbReq req = MyReq();
  req.port = silent.Port();
  SqlOutcome out = RunSqlScan(req);
  ASSERT_TRUE(out.err);
  // Only the prefix is checked, as the text after it is not fixed here.
  EXPECT_EQ(out.err->rfind("connection failed: ", 0), 0u) << *out.err;
  EXPECT_LT(out.seconds, 20) << "took " << out.seconds << " s";
}

// A server that accepts one connection and sends the start of a greeting one
// byte at a time, each well within the library's 8-second read limit, so only
// the 10-second deadline of the check can end the wait.
class DripServer {
 public:
  DripServer() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    // The port stays 0, so the system picks a free one; getsockname then writes the chosen port
    // back into this same struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
        listen(listener_, 4) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(a.sin_port);
    // Started only after listen, so that accept waits for a client instead of failing at once.
    thread_ = std::thread([this] {
      const int c = accept(listener_, nullptr, nullptr);
      // accept also returns an error when the destructor shuts the listener down before a client
      // has come.
      if (c < 0) return;
      const unsigned char greeting[] = {0x60, 0, 0, 0, 10, '5', '.', '5', '.', '5'};
      // At about two bytes a second, 1000 bytes last some 500 seconds, far beyond the 10-second
      // deadline; the modulo repeats the short array.
      for (std::size_t i = 0; !done_ && i < 1000; ++i) {
        // Once the client has given up, send fails and ends the loop; without MSG_NOSIGNAL the
        // broken connection could raise SIGPIPE and kill the test process.
        if (send(c, &greeting[i % sizeof greeting], 1, MSG_NOSIGNAL) != 1) break;
        // The half-second pause is cut into 50 ms slices so that the destructor does not wait long
        // for the thread.
        for (int k = 0; k < 10 && !done_; ++k) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      close(c);
    });
  }
  // The order matters: the flag ends the sending loop, shutdown wakes a blocked accept, and the
  // listener is closed only after the join, when the thread can no longer use its descriptor.
  ~DripServer() {
    done_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_;
  int port_ = 0;
  // Atomic because the destructor sets it while the server thread reads it.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(MySqlScanTest, ServerThatNeverFinishesItsGreetingFailsAtTheDeadline) {
  DripServer drip;
  DbReq req = MyReq();
  req.port = drip.Port();
  SqlOutcome out = RunSqlScan(req);
  // The exact text shows that the deadline ended the wait. Comparing the optional itself also
  // fails the test if there is no error at all.
  EXPECT_EQ(out.err, "connection failed: timeout expired");
  EXPECT_LT(out.seconds, 20) << "took " << out.seconds << " s";
}

TEST(MySqlClientTest, ValueKindsFollowColumnTypes) {
  // This test does not go through RunSqlScan, so it sets up the client libraries itself before
  // connecting.
  InitSqlClients();
  DbReq r = MyReq();
  auto db = ConnectMySql(ConnSettings{r.host, r.port, r.user, r.password, r.database},
                         std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(db.Ok()) << db.Error();
  auto rows = db.Value()->Query(
      "SELECT id, name, card_big, card_dbl, ratio, amount, active, photo, created, born, small, "
      "code, NULL AS nothing, -7 AS neg FROM customers WHERE id = 1");
  ASSERT_TRUE(rows.Ok()) << rows.Error();
  auto cols = rows.Value()->Columns();
  ASSERT_TRUE(cols.Ok());
  EXPECT_EQ(cols.Value()[8], "created");
  ASSERT_TRUE(rows.Value()->Next());
  std::vector<SqlValue> v;
  ASSERT_TRUE(rows.Value()->Read(v).Ok());
  // In the order of the select list. The card number is expected unsigned and "active" as an
  // integer, unlike in PostgreSQL. The bytes need their length, 23, because the text begins and
  // ends with a NUL: 1 + 21 + 1.
  const std::vector<SqlValue> want = {
      int64_t{1},
      std::string("Alice"),
      uint64_t{4111111111111111},
      4111111111111111.0,
      1.1f,
      std::string("9876543210.00"),
      int64_t{1},
      SqlBytes{std::string("\0carol.bin@example.net\0", 23)},
      // Date and time columns stay the server's text.
      std::string("2024-01-02 03:04:05.500000"),
      std::string("1990-05-17"),
      int64_t{42},
      std::string("ab"),
      SqlNull{},
      int64_t{-7},
  };
  ASSERT_EQ(v.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Values are equal only if their kinds match too: an int64_t 42 is not equal to a uint64_t 42.
    EXPECT_TRUE(v[i] == want[i]) << "column " << cols.Value()[i] << " kind " << v[i].index();
  }
  EXPECT_FALSE(rows.Value()->Next());
  // Next returns false at the end of the rows, and Error tells that apart from a read that broke
  // off.
  EXPECT_TRUE(rows.Value()->Error().Ok());
}

TEST(MySqlClientTest, FailedQueryGivesTheServersTextAndTheConnectionGoesOn) {
  InitSqlClients();
  DbReq r = MyReq();
  auto db = ConnectMySql(ConnSettings{r.host, r.port, r.user, r.password, r.database},
                         std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(db.Ok()) << db.Error();
  auto bad = db.Value()->Query("SELECT * FROM secrets");
  ASSERT_FALSE(bad.Ok());
  EXPECT_NE(bad.Error().find("denied"), std::string::npos) << bad.Error();
  {
    // A result left half read is drained when it closes.
    auto many = db.Value()->Query("SELECT * FROM many");
    ASSERT_TRUE(many.Ok()) << many.Error();
    // One row of the 250 is read, so the result closes at the end of this block with rows still
    // waiting.
    ASSERT_TRUE(many.Value()->Next());
  }
  // Rows left over on the connection would make this query fail, so its success shows that the
  // drain worked.
  auto one = db.Value()->Query("SELECT 'abc'");
  ASSERT_TRUE(one.Ok()) << one.Error();
  ASSERT_TRUE(one.Value()->Next());
}

}  // namespace
}  // namespace kestrune
