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

void defaultSwitches(bool& cards, bool& pii) {
  if (!cards && !pii) cards = pii = true;
}

void defaultMaxMb(int64_t& maxMb) {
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
  defaultMaxMb(req.MaxMb);
  defaultSwitches(req.Cards, req.Pii);
}

void ApplyDefaults(DbReq& req) {
  if (req.Rows < 1 || req.Rows > 5000) req.Rows = 200;
  if (req.Port == 0) {
    if (const std::optional<DbEngine> engine = EngineNamed(req.Engine)) {
      req.Port = DefaultPort(*engine);
    }
  }
  defaultSwitches(req.Cards, req.Pii);
}

void ApplyDefaults(SshReq& req) {
  if (req.Port == 0) req.Port = 22;
  if (req.Path.empty()) req.Path.push_back('/');  // not = "/": GCC 12 warns falsely on it
  defaultMaxMb(req.MaxMb);
  defaultSwitches(req.Cards, req.Pii);
}

}  // namespace kestrune
