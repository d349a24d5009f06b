// The MongoDB connection string: user and password percent-encoded, the host
// as it is.
#include "clients/mongo/mongo_client.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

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
    EXPECT_EQ(MongoUri(MongoSettings{c.host, c.port, c.user, c.password}), c.want)
        << "host " << c.host << " user " << c.user << " password " << c.password;
  }
}

}  // namespace
}  // namespace kestrune
