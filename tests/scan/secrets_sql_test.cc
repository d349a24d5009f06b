// Passwords given to SQL and remote scans never come back, whatever the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "scan/secrets_check.h"
#include "support/paths.h"
#include "support/scanner_process.h"
#include "support/sql_servers.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

json DbBody(const std::string& engine, int64_t port, const std::string& user,
            const std::string& database) {
  return json{{"engine", engine},
              {"port", port},
              {"user", user},
              {"password", kSecretPassword},
              {"database", database}};
}

TEST(SecretsTest, SqlAndRemoteScans) {
  TdsServer tds;
  ASSERT_GT(tds.Port(), 0);
  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  // The remote server's key is recorded, so the password is offered to it.
  const std::string sshPort = RequiredEnv("KS_SSH_PORT");
  std::filesystem::create_directories(app.Home() + "/.ssh");
  std::ofstream(app.Home() + "/.ssh/known_hosts")
      << "[127.0.0.1]:" << sshPort << " " << RequiredEnv("KS_SSH_HOSTKEY") << "\n";

  int scans = 0;
  scans += ExpectNoSecretShown(app, "postgres", "/api/scan/db",
                               DbBody("postgres", std::stoll(RequiredEnv("KS_PG_PORT")),
                                      RequiredEnv("KS_PG_USER"), RequiredEnv("KS_PG_DB")));
  scans += ExpectNoSecretShown(app, "mysql", "/api/scan/db",
                               DbBody("mysql", std::stoll(RequiredEnv("KS_MY_PORT")),
                                      RequiredEnv("KS_MY_USER"), RequiredEnv("KS_MY_DB")));
  scans += ExpectNoSecretShown(app, "sqlserver", "/api/scan/db",
                               DbBody("sqlserver", tds.Port(), "ks_scan", "ksdata"));
  scans +=
      ExpectNoSecretShown(app, "oracle", "/api/scan/db", DbBody("oracle", 1521, "scott", "orcl"));
  scans += ExpectNoSecretShown(app, "ssh", "/api/scan/ssh",
                               json{{"port", std::stoll(sshPort)},
                                    {"user", RequiredEnv("KS_SSH_USER")},
                                    {"password", kSecretPassword},
                                    {"path", "/"}});
  EXPECT_EQ(scans, 5 * static_cast<int>(HostsToTry().size() - 1));
  const std::string console = app.StopAndCollectOutput();
  EXPECT_EQ(console, "");
}

}  // namespace
}  // namespace kestrune::testing
