// How a MongoDB scan ends: counters, errors, authentication, time limits and
// stops, against our own wire-protocol server over TCP.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"
#include "support/mongo_test_server.h"

namespace kestrune {
namespace {

using testing::FindingsOf;
using testing::LoopbackSocket;
using testing::MongoScanError;
using testing::MongoTestServer;
using testing::NewMongoJob;
using testing::Seen;

std::vector<std::string> Locations(const Job& job) {
  std::vector<std::string> out;
  for (const Seen& f : FindingsOf(job)) out.push_back(f.source + " " + f.location);
  return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(MongoScanTest, DatabaseWithoutCollections) {
  MongoTestServer server(R"({"collections": [{"db": "other", "name": "c", "docs": [{"a": 1}]}]})");
  auto job = NewMongoJob();
  EXPECT_EQ(MongoScanError(job, server.Request("empty")), std::nullopt);
  EXPECT_EQ(job->scanned.load(), 0);
  EXPECT_EQ(job->skipped.load(), 0);
  EXPECT_TRUE(server.Commands("find").empty());
  server.ExpectAllClosed();
}

// Names no server accepts fail the listing, and nothing is read.
TEST(MongoScanTest, DatabaseNamesThatFailTheListing) {
  MongoTestServer server(R"({"collections": [{"db": "app", "name": "c", "docs": [{"a": 1}]}]})");
  struct Case {
    std::string database;
    std::string want;
  } cases[] = {
      {"", "listing collections: Invalid database name: ''"},
      // Must not be cut at the NUL byte and list "app" instead.
      {std::string("app\0db", 6), "listing collections: invalid database name"},
  };
  for (const Case& c : cases) {
    auto job = NewMongoJob();
    EXPECT_EQ(MongoScanError(job, server.Request(c.database)), c.want);
    EXPECT_EQ(job->scanned.load(), 0);
  }
  EXPECT_TRUE(server.Commands("find").empty());
  server.ExpectAllClosed();
}

// Collections are read in listed order; a failed find is skipped, while an
// error that ends the documents early still counts the collection as scanned.
TEST(MongoScanTest, CountsCollections) {
  MongoTestServer server(R"({"collections": [
      {"db": "appdb", "name": "zeta", "docs": [{"e": "z1@example.com"}]},
      {"db": "appdb", "name": "alpha", "findError": "not authorized on appdb"},
      {"db": "appdb", "name": "mid", "batch": 1, "getMoreError": "cursor killed",
       "docs": [{"e": "m1@example.com"}, {"e": "m2@example.com"}]},
      {"db": "appdb", "name": "last", "docs": [{"e": "l1@example.com"}]}]})");
  auto job = NewMongoJob();
  EXPECT_EQ(MongoScanError(job, server.Request("appdb")), std::nullopt);
  EXPECT_EQ(job->scanned.load(), 3);
  EXPECT_EQ(job->skipped.load(), 1);
  EXPECT_EQ(Locations(*job),
            (std::vector<std::string>{"appdb.zeta doc 1 · e", "appdb.mid doc 1 · e",
                                      "appdb.last doc 1 · e"}));
  const auto finds = server.Commands("find");
  ASSERT_EQ(finds.size(), 4u);
  EXPECT_TRUE(StartsWith(finds[0], "cmd find appdb.zeta ")) << finds[0];
  EXPECT_TRUE(StartsWith(finds[1], "cmd find appdb.alpha ")) << finds[1];
  EXPECT_TRUE(StartsWith(finds[2], "cmd find appdb.mid ")) << finds[2];
  EXPECT_TRUE(StartsWith(finds[3], "cmd find appdb.last ")) << finds[3];
  server.ExpectAllClosed();
}

TEST(MongoScanTest, Authentication) {
  const std::string user = "ad min";
  const std::string password = "p@ss:w/rd %+~\xC3\xA9";
  MongoTestServer::Config config;
  config.fixture =
      R"({"collections": [{"db": "appdb", "name": "c", "docs": [{"e": "a1@example.com"}]}]})";
  config.user = user;
  config.password = password;
  MongoTestServer server(config);

  struct Case {
    const char* name;
    std::string user, password;
    std::string errorPrefix;  // empty: the scan succeeds
    const char* cause;
  } cases[] = {
      {"right password", user, password, "", ""},
      {"wrong password", user, "p@ss:w/rd %+~", "connection failed: ", "Authentication failed."},
      {"wrong user", "admin", password, "connection failed: ", "Authentication failed."},
      // Without a user nothing is sent for logging in, so the listing is refused.
      {"no user", "", password, "listing collections: ", "requires authentication"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = NewMongoJob();
    DbReq req = server.Request("appdb");
    req.user = c.user;
    req.password = c.password;
    const auto err = MongoScanError(job, req);
    if (c.errorPrefix.empty()) {
      EXPECT_EQ(err, std::nullopt);
      EXPECT_EQ(Locations(*job), std::vector<std::string>{"appdb.c doc 1 · e"});
    } else {
      ASSERT_TRUE(err.has_value());
      EXPECT_TRUE(StartsWith(*err, c.errorPrefix)) << *err;
      EXPECT_NE(err->find(c.cause), std::string::npos) << *err;
      EXPECT_EQ(err->find(c.password), std::string::npos) << *err;
    }
  }
  EXPECT_EQ(server.Commands("saslStart admin").size(), 3u);
  server.ExpectAllClosed();
}

TEST(MongoScanTest, ServerDown) {
  LoopbackSocket closed(false);
  DbReq req;
  req.engine = "mongodb";
  req.host = "127.0.0.1";
  req.port = closed.Port();
  req.database = "appdb";
  req.rows = 200;
  req.pii = true;
  auto job = NewMongoJob();
  const auto err = MongoScanError(job, req);
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(StartsWith(*err, "connection failed: ")) << *err;
  EXPECT_NE(err->find("127.0.0.1:" + std::to_string(closed.Port())), std::string::npos) << *err;
}

// A server that takes the connection and then says nothing, at first or after
// the handshake: the deadline ends the scan (after about ten seconds). The two
// run side by side.
TEST(MongoScanTest, ServerThatNeverAnswers) {
  const char* modes[] = {"silent", "hello-only"};
  std::vector<std::optional<std::string>> errors(2);
  std::vector<std::unique_ptr<MongoTestServer>> servers;
  std::vector<std::thread> scans;
  for (int i = 0; i < 2; ++i) {
    MongoTestServer::Config config;
    config.mode = modes[i];
    servers.push_back(std::make_unique<MongoTestServer>(config));
    DbReq req = servers.back()->Request("appdb");
    scans.emplace_back([&errors, i, req] { errors[i] = MongoScanError(NewMongoJob(), req); });
  }
  for (auto& t : scans) t.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(modes[i]);
    ASSERT_TRUE(errors[i].has_value());
    EXPECT_TRUE(StartsWith(*errors[i], "connection failed: ")) << *errors[i];
    EXPECT_GT(errors[i]->size(), std::string("connection failed: ").size());
    servers[i]->ExpectAllClosed();
  }
}

TEST(MongoScanTest, StopBeforeTheFirstCollection) {
  MongoTestServer server(R"({"collections": [{"db": "appdb", "name": "c",
                                "docs": [{"e": "a1@example.com"}]}]})");
  auto job = NewMongoJob();
  job->RequestStop();
  EXPECT_EQ(MongoScanError(job, server.Request("appdb")), std::nullopt);
  EXPECT_EQ(job->scanned.load(), 0);
  EXPECT_TRUE(FindingsOf(*job).empty());
  EXPECT_TRUE(server.Commands("find").empty());
  server.ExpectAllClosed();
}

// The stop comes while the scan waits for the second batch of the first
// collection: the document that then arrives is not scanned, the cursor is
// closed, the collection counts as scanned and the next one is never read.
TEST(MongoScanTest, StopWhileReadingACollection) {
  MongoTestServer server(R"({"collections": [
      {"db": "appdb", "name": "first", "batch": 1, "holdGetMore": true,
       "docs": [{"e": "a1@example.com"}, {"e": "b2@example.com"}, {"e": "c3@example.com"}]},
      {"db": "appdb", "name": "second", "docs": [{"e": "d4@example.com"}]}]})");
  auto job = NewMongoJob();
  std::optional<std::string> err = "not run";
  std::thread scan([&] { err = MongoScanError(job, server.Request("appdb")); });
  server.WaitFor("hold getMore appdb.first");
  job->RequestStop();
  server.Send("release");
  scan.join();

  EXPECT_EQ(err, std::nullopt);
  EXPECT_EQ(Locations(*job), std::vector<std::string>{"appdb.first doc 1 · e"});
  EXPECT_EQ(job->scanned.load(), 1);
  EXPECT_EQ(server.Commands("killCursors appdb.first").size(), 1u);
  EXPECT_TRUE(server.Commands("find appdb.second").empty());
  server.ExpectAllClosed();
}

// A server that stops answering in the middle of a collection: the read ends
// after the read limit, the documents read so far stay found, the collection
// counts as scanned, the next collection is read on a new connection, and
// nothing stays open.
TEST(MongoScanTest, ServerThatStopsAnsweringMidCollection) {
  MongoTestServer server(R"({"collections": [
      {"db": "appdb", "name": "first", "batch": 1, "holdGetMore": true,
       "docs": [{"e": "a1@example.com"}, {"e": "b2@example.com"}]},
      {"db": "appdb", "name": "second", "docs": [{"e": "d4@example.com"}]}]})");
  auto job = NewMongoJob();
  auto scan = std::async(std::launch::async, [&] {
    return MongoScanError(job, server.Request("appdb"), std::chrono::milliseconds(1000));
  });
  server.WaitFor("hold getMore appdb.first");
  if (scan.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the scan still waits on a server that stopped answering";
  }
  server.Send("release");
  EXPECT_EQ(scan.get(), std::nullopt);
  EXPECT_EQ(Locations(*job),
            (std::vector<std::string>{"appdb.first doc 1 · e", "appdb.second doc 1 · e"}));
  EXPECT_EQ(job->scanned.load(), 2);
  EXPECT_EQ(job->skipped.load(), 0);
  server.ExpectAllClosed();
}

// The host goes into the connection string unescaped, so one that could add
// options, credentials or hosts is refused before any connection is made.
TEST(MongoScanTest, RefusesHostsThatChangeTheConnectionString) {
  MongoTestServer server(R"({"collections": [{"db": "appdb", "name": "c",
                                "docs": [{"e": "a1@example.com"}]}]})");
  const std::string port = std::to_string(server.Port());
  const std::string hosts[] = {
      "127.0.0.1:" + port + "/?authMechanism=PLAIN&x=",
      "127.0.0.1:" + port + "/admin?x=",
      "127.0.0.1:" + port + ",127.0.0.2",
      "evil@127.0.0.1",
      std::string("127.0.0.1\0.example", 18),
  };
  for (const std::string& host : hosts) {
    auto job = NewMongoJob();
    DbReq req = server.Request("appdb");
    req.host = host;
    req.user = "admin";
    req.password = "secret";
    EXPECT_EQ(MongoScanError(job, req), "invalid host name") << host;
  }
  for (const std::string& line : server.Sync()) {
    EXPECT_FALSE(StartsWith(line, "open ")) << "a connection was made: " << line;
  }
}

}  // namespace
}  // namespace kestrune
