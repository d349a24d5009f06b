// The error texts of MongoDB connection strings and connections that fail:
// none of them may carry the password.

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_socket.h"
#include "support/mongo_test_server.h"

namespace kestrune {
namespace {

using testing::LoopbackSocket;
using testing::MongoScanError;
using testing::MongoTestServer;
using testing::NewMongoJob;

// Every way a scan can fail before it reads documents, with a password that
// the error must never show, neither as it is nor escaped.
TEST(MongoErrorsTest, NeverShowThePassword) {
  const std::string password = "Pw-S3cret!@:/ x";
  const std::string escaped = "Pw-S3cret%21%40%3A%2F%20x";
  MongoTestServer::Config config;
  config.fixture = R"({"collections": []})";
  config.user = "admin";
  config.password = password;
  MongoTestServer server(config);
  LoopbackSocket closed(false);

  struct Case {
    const char* name;
    std::string host;
    int64_t port;
    std::string user, password, database;
    std::string want;  // the whole error, or its start when it ends in ": "
  } cases[] = {
      // Connection strings the driver rejects: its own text, unwrapped.
      {"empty host", "", 27017, "admin", password, "appdb", "Invalid host string in URI"},
      {"port too large", "127.0.0.1", 99999, "admin", password, "appdb",
       "Invalid host string in URI"},
      {"negative port", "127.0.0.1", -5, "admin", password, "appdb", "Invalid host string in URI"},
      {"open bracket", "[::1", 27017, "admin", password, "appdb", "Invalid host string in URI"},
      {"bad escape in host", "h%zz", 27017, "admin", password, "appdb",
       "Invalid host string in URI"},
      {"user not UTF-8", "127.0.0.1", 27017, "\xFF", password, "appdb",
       "Incorrect URI escapes in username. Percent-encode username and password according to "
       "RFC 3986"},
      {"password not UTF-8", "127.0.0.1", 27017, "admin", password + "\xFF", "appdb",
       "Incorrect URI escapes in password"},
      {"host with options", "127.0.0.1/?authMechanism=PLAIN", 27017, "admin", password, "appdb",
       "invalid host name"},
      // Connections that fail.
      {"server down", "127.0.0.1", closed.Port(), "admin", password, "appdb",
       "connection failed: "},
      {"wrong password", "127.0.0.1", server.Port(), "admin", password + "y", "appdb",
       "connection failed: "},
      {"empty database", "127.0.0.1", server.Port(), "admin", password, "",
       "listing collections: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbReq req;
    req.engine = "mongodb";
    req.host = c.host;
    req.port = c.port;
    req.user = c.user;
    req.password = c.password;
    req.database = c.database;
    req.rows = 200;
    req.pii = true;
    const auto err = MongoScanError(NewMongoJob(), req);
    ASSERT_TRUE(err.has_value());
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(err->starts_with(c.want)) << *err;
    } else {
      EXPECT_EQ(*err, c.want);
    }
    EXPECT_EQ(err->find("S3cret"), std::string::npos) << *err;
    EXPECT_EQ(err->find(escaped), std::string::npos) << *err;
  }
}

}  // namespace
}  // namespace kestrune
