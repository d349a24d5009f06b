/*
 * Ties each engine name to its enum value and default port in one table, and fills in what a
 * request left unset. EngineNamed and DefaultPort search that table from either side, so a new
 * engine's name and port belong in one row.
 */
#include "request/requests.h"

namespace kestrune {
namespace {

struct EngineEntry {
  std::string_view name;
  DbEngine engine;
  int64_t defaultPort;
};

constexpr EngineEntry kEngines[] = {
    {"postgres", DbEngine::kPostgres, 5432},
    {"mysql", DbEngine::kMySql, 3306},
    {"sqlserver", DbEngine::kSqlServer, 1433},
    {"mongodb", DbEngine::kMongoDb, 27017},
};

void DefaultSwitches(bool& cards, bool& pii) {
  // Both off means no choice was made; with cards alone set, pii stays off.
  if (!cards && !pii) cards = pii = true;
}

void DefaultMaxMb(int64_t& maxMb) {
  if (maxMb <= 0) maxMb = kDefaultMaxMb;
}

}  // namespace

std::optional<DbEngine> EngineNamed(std::string_view name) {
  for (const EngineEntry& e : kEngines) {
    if (e.name == name) return e.engine;
  }
  return std::nullopt;
}

int64_t DefaultPort(DbEngine engine) {
  for (const EngineEntry& e : kEngines) {
    if (e.engine == engine) return e.defaultPort;
  }
  return 0;
}

void ApplyDefaults(FsReq& req) {
  DefaultMaxMb(req.maxMb);
  DefaultSwitches(req.cards, req.pii);
}

void ApplyDefaults(DbReq& req) {
  // Out of range falls back to 200, not to the nearest bound: 5000 stays, 5001 becomes 200.
  if (req.rows < 1 || req.rows > 5000) req.rows = 200;
  if (req.port == 0) {
    if (const std::optional<DbEngine> engine = EngineNamed(req.engine)) {
      req.port = DefaultPort(*engine);
    }
  }
  DefaultSwitches(req.cards, req.pii);
}

void ApplyDefaults(SshReq& req) {
  if (req.port == 0) req.port = 22;
  if (req.path.empty()) req.path.push_back('/');  // not = "/": GCC 12 warns falsely on it
  DefaultMaxMb(req.maxMb);
  DefaultSwitches(req.cards, req.pii);
}

}  // namespace kestrune
