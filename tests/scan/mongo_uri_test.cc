// The MongoDB connection string, and the error texts of connection strings
// and connections that fail: none of them may carry the password.

#include <gtest/gtest.h>

#include <string>

#include "scan/mongo_test_server.h"

namespace kestrune {
namespace {

using testing::ClosedPort;
using testing::MongoTestServer;
using testing::NewJob;

TEST(MongoUriTest, ConnectionStrings) {
  struct Case {
    const char* host;
    int64_t port;
    const char* user;
    const char* password;
    const char* want;
  } cases[] = {
      {"db.example", 27017, "", "", "mongodb://db.example:27017"},
      // Without a user the password is not used and no database is named.
      {"db.example", 27017, "", "secret", "mongodb://db.example:27017"},
      {"10.0.0.5", 27018, "admin", "secret",
       "mongodb://admin:secret@10.0.0.5:27018/?authSource=admin"},
      {"db", 1, "app user", "p@ss:w/rd x",
       "mongodb://app%20user:p%40ss%3Aw%2Frd%20x@db:1/?authSource=admin"},
      {"db", 1, "a-b.c_d~e", "AZaz09-._~", "mongodb://a-b.c_d~e:AZaz09-._~@db:1/?authSource=admin"},
      {"db", 1, "u", "%+&=?#[]!$'()*,;",
       "mongodb://u:%25%2B%26%3D%3F%23%5B%5D%21%24%27%28%29%2A%2C%3B@db:1/?authSource=admin"},
      {"db", 1, "\xC3\xA9", "\x01\x7F\xFF", "mongodb://%C3%A9:%01%7F%FF@db:1/?authSource=admin"},
      // The host goes in as it is.
      {"[::1]", 27017, "u", "p", "mongodb://u:p@[::1]:27017/?authSource=admin"},
      {"Db-1.Example", 27017, "", "", "mongodb://Db-1.Example:27017"},
      {"db", -1, "", "", "mongodb://db:-1"},
  };
  for (const Case& c : cases) {
    DBReq req;
    req.Engine = "mongodb";
    req.Host = c.host;
    req.Port = c.port;
    req.User = c.user;
    req.Password = c.password;
    EXPECT_EQ(mongoURI(req), c.want)
        << "host " << c.host << " user " << c.user << " password " << c.password;
  }
}

// Every way a scan can fail before it reads documents, with a password that
// the error must never show, neither as it is nor escaped.
TEST(MongoUriTest, ErrorsNeverShowThePassword) {
  const std::string password = "Pw-S3cret!@:/ x";
  const std::string escaped = "Pw-S3cret%21%40%3A%2F%20x";
  MongoTestServer::Config config;
  config.fixture = R"({"collections": []})";
  config.user = "admin";
  config.password = password;
  MongoTestServer server(config);
  ClosedPort closed;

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
      {"port 0", "127.0.0.1", 0, "admin", password, "appdb", "Invalid host string in URI"},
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
      {"server down", "127.0.0.1", closed.port(), "admin", password, "appdb",
       "connection failed: "},
      {"wrong password", "127.0.0.1", server.port(), "admin", password + "y", "appdb",
       "connection failed: "},
      {"empty database", "127.0.0.1", server.port(), "admin", password, "",
       "listing collections: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DBReq req;
    req.Engine = "mongodb";
    req.Host = c.host;
    req.Port = c.port;
    req.User = c.user;
    req.Password = c.password;
    req.Database = c.database;
    req.Rows = 200;
    req.PII = true;
    const auto err = scanMongo(NewJob(), req);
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
