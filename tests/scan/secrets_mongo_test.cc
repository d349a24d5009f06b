// Passwords given to MongoDB scans never come back, whatever the host.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scan/secrets_check.h"
#include "support/mongo_test_server.h"
#include "support/scanner_process.h"

namespace kestrune::testing {
namespace {

TEST(SecretsTest, MongoScans) {
  MongoTestServer::Config config;
  config.user = "ks_scan";
  config.password = "the-right-one";
  MongoTestServer mongo(config);
  ASSERT_GT(mongo.Port(), 0);
  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  const int scans = ExpectNoSecretShown(app, "mongodb", "/api/scan/db",
                                        nlohmann::json{{"engine", "mongodb"},
                                                       {"port", mongo.Port()},
                                                       {"user", "ks_scan"},
                                                       {"password", kSecretPassword},
                                                       {"database", "appdb"}});
  EXPECT_EQ(scans, static_cast<int>(HostsToTry().size() - 1));
  EXPECT_EQ(app.StopAndCollectOutput(), "");
}

}  // namespace
}  // namespace kestrune::testing
