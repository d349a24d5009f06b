// A database server that logs the client in and then stops answering: every
// wait on it ends after the connection's read limit, the connection is of no
// more use and says so at once, and nothing stays open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "clients/sql/sql_client.h"
#include "support/sql_fixture.h"
#include "support/proc_stats.h"
#include "support/tcp_relay.h"

namespace kestrune::testing {
namespace {

using std::chrono::seconds;

// Runs a query and reads all its rows; the error that ended it, if any.
Status readAll(SqlConn& conn, const std::string& sql) {
  Result<std::unique_ptr<SqlRows>> rows = conn.query(sql);
  if (!rows.ok()) return rows.ToStatus();
  std::vector<SqlValue> values;
  while (rows.value()->next()) {
    if (Status st = rows.value()->read(values); !st.ok()) return st;
  }
  return rows.value()->error();
}

// Runs readAll on another thread. A call still waiting after a minute is a
// failure; the relay is then cut, so that the call ends and the test with it.
Status readAllBounded(SqlConn& conn, const std::string& sql, TcpRelay& relay,
                      const std::string& what) {
  auto done = std::async(std::launch::async, [&] { return readAll(conn, sql); });
  if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << what << ": still waiting on a server that stopped answering";
    relay.Cut();
  }
  return done.get();
}

struct Case {
  std::string name;
  Connector connect;
  DbReq req;
  std::string sample;  // reads a table of 250 rows
};

TEST(SqlStallTest, ServerThatStopsAnsweringMidScan) {
  TdsServer tds;
  ASSERT_GT(tds.port(), 0);
  InitSqlClients();
  Case cases[] = {
      {"postgres", ConnectPostgres, ReqFromEnv("postgres", "KS_PG"),
       R"(SELECT * FROM "public"."many" LIMIT 250)"},
      {"mysql", ConnectMySql, ReqFromEnv("mysql", "KS_MY"), "SELECT * FROM many LIMIT 250"},
      {"sqlserver", ConnectSqlServer, tds.req(), "SELECT TOP 250 * FROM [dbo].[many]"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fdsBefore = OpenFdCount(getpid());
    {
      TcpRelay relay(static_cast<int>(c.req.Port));
      ConnSettings settings{c.req.Host, relay.port(), c.req.User, c.req.Password, c.req.Database};
      settings.readLimit = std::chrono::milliseconds(1000);
      Result<std::unique_ptr<SqlConn>> conn =
          c.connect(settings, std::chrono::steady_clock::now() + seconds(10));
      ASSERT_TRUE(conn.ok()) << conn.error();
      const std::string& sample = c.sample;
      ASSERT_TRUE(readAll(*conn.value(), sample).ok());

      // Part of the next result arrives, then nothing more.
      relay.HoldAfter(relay.ServerBytes() + 600);
      const Status stalled = readAllBounded(*conn.value(), sample, relay, "the stalled read");
      EXPECT_FALSE(stalled.ok());
      EXPECT_TRUE(relay.WaitHolding());
      // The connection is left mid-reply: anything more fails at once.
      const Status after = readAllBounded(*conn.value(), sample, relay, "the next query");
      EXPECT_FALSE(after.ok());
      std::printf("%s: \"%s\", then \"%s\"\n", c.name.c_str(), stalled.message().c_str(),
                  after.message().c_str());
    }
    EXPECT_EQ(OpenFdCount(getpid()), fdsBefore) << "a descriptor stayed open";
  }
}

}  // namespace
}  // namespace kestrune::testing
