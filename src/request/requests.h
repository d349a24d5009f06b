#pragma once
// The request records of the three kinds of scan, the database engines, and
// the defaults every request gets before its scan runs. Plain records: every
// field starts at zero; integers are 64-bit signed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

/// The per-file size limit, in MiB, when a request gives none.
inline constexpr int64_t kDefaultMaxMb = 10;

/// A folder scan on the local file system.
struct FsReq {
  std::string path;
  int64_t maxMb = 0;
  bool cards = false;
  bool pii = false;
  bool skipTestCards = false;  ///< no findings of well-known test card numbers
  bool deep = false;           ///< look inside documents, archives and mail
};

/// A database scan; Engine names one of the engines below.
struct DbReq {
  std::string engine;
  std::string host;
  int64_t port = 0;
  std::string user;
  std::string password;
  std::string database;
  int64_t rows = 0;
  bool cards = false;
  bool pii = false;
  bool skipTestCards = false;  ///< no findings of well-known test card numbers
};

/// A remote folder scan over SSH/SFTP.
struct SshReq {
  std::string host;
  int64_t port = 0;
  std::string user;
  std::string password;
  std::string path;
  int64_t maxMb = 0;
  bool cards = false;
  bool pii = false;
  bool skipTestCards = false;  ///< no findings of well-known test card numbers
  bool deep = false;           ///< look inside documents, archives and mail
};

/// The database engines a scan can reach.
enum class DbEngine { kPostgres, kMySql, kSqlServer, kMongoDb };

/// The engine a request names, matched exactly ("postgres", "mysql",
/// "sqlserver", "mongodb"); none for any other text.
std::optional<DbEngine> EngineNamed(std::string_view name);

/// The port the engine's servers listen on unless told otherwise.
int64_t DefaultPort(DbEngine engine);

/// The defaults, applied by every scanner to its request before it starts,
/// and harmless to apply twice. Every request: both detectors on when neither
/// is; a folder or remote scan: a size limit of kDefaultMaxMB when none is
/// given; a remote scan: port 22 and the path "/"; a database scan: 200 rows
/// unless 1 to 5000 are asked for, and the engine's default port for port 0
/// (0 stays for an engine that is not known).
void ApplyDefaults(FsReq& req);
void ApplyDefaults(DbReq& req);
void ApplyDefaults(SshReq& req);

}  // namespace kestrune
