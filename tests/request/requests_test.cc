/*
 * Checks how a database request gets its row limit and port filled in, and how engine names are
 * looked up, each from a table of inputs. Both tests expect the same four default ports and treat
 * a name in different case as unknown.
 */
#include "request/requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrune {
namespace {

TEST(DBReqDefaultsTest, RowsAndPorts) {
  struct Case {
    std::string engine;
    int64_t rows, port;
    int64_t wantRows, wantPort;
  } cases[] = {
      {"postgres", 0, 0, 200, 5432},        {"mysql", -1, 0, 200, 3306},
      {"sqlserver", 5001, 0, 200, 1433},    {"mongodb", 1, 0, 1, 27017},
      {"postgres", 5000, 6543, 5000, 6543}, {"mysql", 17, -5, 17, -5},
      {"Postgres", 0, 0, 200, 0},           {"oracle", 300, 0, 300, 0},
  };
  // Rows outside 1 to 5000 become 200 whatever the engine: 5001 is replaced, not cut to 5000. Only
  // port 0 is filled in, so -5 stays, and an unknown engine leaves it at 0.
  for (const Case& c : cases) {
    DbReq r;
    r.engine = c.engine;
    r.rows = c.rows;
    r.port = c.port;
    ApplyDefaults(r);
    EXPECT_EQ(r.rows, c.wantRows) << c.engine << " rows " << c.rows;
    EXPECT_EQ(r.port, c.wantPort) << c.engine << " port " << c.port;
  }
}

TEST(EngineTest, NamedExactlyWithItsDefaultPort) {
  struct Case {
    std::string name;
    std::optional<DbEngine> want;
    int64_t port;
  } cases[] = {
      {"postgres", DbEngine::kPostgres, 5432},
      {"mysql", DbEngine::kMySql, 3306},
      {"sqlserver", DbEngine::kSqlServer, 1433},
      {"mongodb", DbEngine::kMongoDb, 27017},
      {"Postgres", std::nullopt, 0},
      {"postgres ", std::nullopt, 0},
      {"mariadb", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EngineNamed(c.name), c.want) << c.name;
    // Reading an empty optional is undefined, so port is ignored for unknown names.
    if (c.want) {
      EXPECT_EQ(DefaultPort(*c.want), c.port) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrune
