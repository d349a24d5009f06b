// A database server that logs the client in and then stops answering: every
// wait on it ends after the connection's read limit, the connection is of no
// more use and says so at once, and nothing stays open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <ostream>
#include <string>

#include "clients/sql/sql_client.h"
#include "support/proc_stats.h"
#include "support/sql_servers.h"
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

/// One client, and a query of it that reads a table of 250 rows.
struct StallEngine {
  std::string name;
  Connector connect;
  std::string sample;
};

void PrintTo(const StallEngine& e, std::ostream* os) { *os << e.name; }

const StallEngine kStallEngines[] = {
    {"postgres", ConnectPostgres, R"(SELECT * FROM "public"."many" LIMIT 250)"},
    {"mysql", ConnectMySql, "SELECT * FROM many LIMIT 250"},
    {"sqlserver", ConnectSqlServer, "SELECT TOP 250 * FROM [dbo].[many]"},
};

class SqlStallTest : public ::testing::TestWithParam<StallEngine> {
 protected:
  SqlTestServer server_{GetParam().name};
};

TEST_P(SqlStallTest, ServerThatStopsAnsweringMidScan) {
  const StallEngine& e = GetParam();
  InitSqlClients();
  const ConnSettings direct = server_.Settings();
  ASSERT_GT(direct.port, 0);
  const int fdsBefore = OpenFdCount(getpid());
  {
    TcpRelay relay(static_cast<int>(direct.port));
    ConnSettings settings = direct;
    settings.port = relay.Port();
    settings.readLimit = std::chrono::milliseconds(1000);
    Result<std::unique_ptr<SqlConn>> conn =
        e.connect(settings, std::chrono::steady_clock::now() + seconds(10));
    ASSERT_TRUE(conn.Ok()) << conn.Error();
    ASSERT_TRUE(ReadAll(*conn.Value(), e.sample).Ok());

    // Part of the next result arrives, then nothing more.
    relay.HoldAfter(relay.ServerBytes() + 600);
    const Status stalled = ReadAllBounded(*conn.Value(), e.sample, relay, "the stalled read");
    EXPECT_FALSE(stalled.Ok());
    EXPECT_TRUE(relay.WaitHolding());
    // The connection is left mid-reply: anything more fails at once.
    const Status after = ReadAllBounded(*conn.Value(), e.sample, relay, "the next query");
    EXPECT_FALSE(after.Ok());
    std::printf("%s: \"%s\", then \"%s\"\n", e.name.c_str(), stalled.Message().c_str(),
                after.Message().c_str());
  }
  EXPECT_EQ(OpenFdCount(getpid()), fdsBefore) << "a descriptor stayed open";
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlStallTest, ::testing::ValuesIn(kStallEngines),
                         EngineName<StallEngine>);

}  // namespace
}  // namespace kestrune::testing
