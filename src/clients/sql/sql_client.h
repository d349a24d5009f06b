#pragma once
// One small interface over the SQL client libraries: connect, run a query, read
// its column names and rows as typed values. One implementation per library;
// each library is included by exactly one .cc file.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "clients/sql/sql_value.h"
#include "util/status.h"

namespace kestrune {

/// The read limit of every connection a scan opens.
inline constexpr std::chrono::milliseconds kSqlReadLimit = std::chrono::seconds(30);

/// The settings of one connection. Each travels to its library as a parameter
/// of its own: no text in here can add or change another setting.
struct ConnSettings {
  std::string host;
  int64_t port = 0;
  std::string user;
  std::string password;
  std::string database;
  /// How long any one wait for the server may last once logged in; a server
  /// that sends nothing for that long fails the call and the connection.
  std::chrono::milliseconds readLimit = kSqlReadLimit;
};

using Deadline = std::chrono::steady_clock::time_point;

/// One result set, read front to back. Closed (and any rows left unread
/// discarded) by its destructor. Must not outlive the connection that made it.
class SqlRows {
 public:
  virtual ~SqlRows() = default;
  /// The column names as the result reports them.
  virtual Result<std::vector<std::string>> Columns() = 0;
  /// Advances to the next row; false when the rows have ended or an error
  /// ended them (see Error()).
  virtual bool Next() = 0;
  /// Reads the current row into values, one per column (values is resized).
  virtual Status Read(std::vector<SqlValue>& values) = 0;
  /// The error that ended the rows early; ok after a normal end.
  virtual Status Error() const = 0;
};

/// One open connection, used by one thread, one statement at a time. Closed by
/// its destructor.
class SqlConn {
 public:
  virtual ~SqlConn() = default;
  /// Runs a query text that has no parameters. At most one SqlRows of a
  /// connection may be alive at a time.
  virtual Result<std::unique_ptr<SqlRows>> Query(const std::string& sql) = 0;
};

/// Whether every setting can travel to a C library unchanged (see
/// CheckNoNul): the error names the setting, never its value.
Status CheckSettings(const ConnSettings& s);

/// Connects and logs in, failing once the deadline has passed. The error is
/// the library's own text (never holding the password), without trailing new
/// lines.
using Connector = Result<std::unique_ptr<SqlConn>> (*)(const ConnSettings&, Deadline);

/// PostgreSQL over libpq: TLS preferred, 8-second connection limit; sessions
/// run in UTC with ISO dates. A read limit that passes leaves the connection
/// refusing every further query.
Result<std::unique_ptr<SqlConn>> ConnectPostgres(const ConnSettings& s, Deadline deadline);
/// MySQL or MariaDB over MariaDB Connector/C: plain TCP, 8-second connection
/// limit, the read limit in whole seconds.
Result<std::unique_ptr<SqlConn>> ConnectMySql(const ConnSettings& s, Deadline deadline);
/// SQL Server over FreeTDS db-lib (TDS 7.4, UTF-8): 8-second login limit, the
/// read limit in whole seconds.
Result<std::unique_ptr<SqlConn>> ConnectSqlServer(const ConnSettings& s, Deadline deadline);

/// Process-wide set-up of the client libraries. Call once, before any scan
/// thread starts.
void InitSqlClients();

namespace internal {
// Library set-up steps that InitSqlClients runs; each lives beside its library.
void InitMySqlClient();
void InitSqlServerClient();
/// s read whole as a number of type T (as the text protocols write them);
/// false when any of it is not part of one.
template <class T>
bool ParseNumber(std::string_view s, T* out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}
/// s without the line feeds and carriage returns at its end.
std::string TrimNewlines(std::string s);
/// Milliseconds from now to the deadline, rounded up; 0 once it has passed.
int MillisLeft(Deadline deadline);
/// d in whole seconds, rounded up; at least 1.
int WholeSeconds(std::chrono::milliseconds d);
}  // namespace internal

}  // namespace kestrune
