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
#include "support/proc_stats.h"
#include "support/sql_fixture.h"
#include "support/tcp_relay.h"

namespace kestrune::testing {
namespace {

using std::chrono::seconds;

// Runs a query and reads all its rows; the error that ended it, if any.
Status ReadAll(SqlConn& conn, const std::string& sql) {
  Result<std::unique_ptr<SqlRows>> rows = conn.Query(sql);
  if (!rows.Ok()) return rows.ToStatus();
  std::vector<SqlValue> values;
  while (rows.Value()->Next()) {
    if (Status st = rows.Value()->Read(values); !st.Ok()) return st;
  }
  return rows.Value()->Error();
}

// Runs readAll on another thread. A call still waiting after a minute is a
// failure; the relay is then cut, so that the call ends and the test with it.
Status ReadAllBounded(SqlConn& conn, const std::string& sql, TcpRelay& relay,
                      const std::string& what) {
  auto done = std::async(std::launch::async, [&] { return ReadAll(conn, sql); });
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
  ASSERT_GT(tds.Port(), 0);
  InitSqlClients();
  Case cases[] = {
      {"postgres", ConnectPostgres, ReqFromEnv("postgres", "KS_PG"),
       R"(SELECT * FROM "public"."many" LIMIT 250)"},
      {"mysql", ConnectMySql, ReqFromEnv("mysql", "KS_MY"), "SELECT * FROM many LIMIT 250"},
      {"sqlserver", ConnectSqlServer, tds.Req(), "SELECT TOP 250 * FROM [dbo].[many]"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fdsBefore = OpenFdCount(getpid());
    {
      TcpRelay relay(static_cast<int>(c.req.port));
      ConnSettings settings{c.req.host, relay.Port(), c.req.user, c.req.password, c.req.database};
      settings.readLimit = std::chrono::milliseconds(1000);
      Result<std::unique_ptr<SqlConn>> conn =
          c.connect(settings, std::chrono::steady_clock::now() + seconds(10));
      ASSERT_TRUE(conn.Ok()) << conn.Error();
      const std::string& sample = c.sample;
      ASSERT_TRUE(ReadAll(*conn.Value(), sample).Ok());

      // Part of the next result arrives, then nothing more.
      relay.HoldAfter(relay.ServerBytes() + 600);
      const Status stalled = ReadAllBounded(*conn.Value(), sample, relay, "the stalled read");
      EXPECT_FALSE(stalled.Ok());
      EXPECT_TRUE(relay.WaitHolding());
      // The connection is left mid-reply: anything more fails at once.
      const Status after = ReadAllBounded(*conn.Value(), sample, relay, "the next query");
      EXPECT_FALSE(after.Ok());
      std::printf("%s: \"%s\", then \"%s\"\n", c.name.c_str(), stalled.Message().c_str(),
                  after.Message().c_str());
    }
    EXPECT_EQ(OpenFdCount(getpid()), fdsBefore) << "a descriptor stayed open";
  }
}

}  // namespace
}  // namespace kestrune::testing
