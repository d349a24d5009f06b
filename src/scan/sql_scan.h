#pragma once
// The SQL database scanner: PostgreSQL, MySQL/MariaDB and SQL Server.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/sql_client.h"
#include "detect/finding.h"
#include "job/job.h"
#include "scan/requests.h"
#include "util/status.h"

namespace kestrune {

/// One base table from the catalogue.
struct tbl {
  std::string schema;  ///< the schema, or for MySQL the database, that holds it
  std::string name;

  bool operator==(const tbl&) const = default;
};

/// How to reach the server of a request: its client library and the settings
/// that travel to it, each as a parameter of its own.
struct DSN {
  Connector connect = nullptr;
  ConnSettings settings;
};

/// The client and settings for req (after defaults); the error
/// "unsupported engine %q" for an engine other than "postgres", "mysql" and
/// "sqlserver".
Result<DSN> dsnFor(const DBReq& req);

/// The base tables of the connected database, in the server's order. A row
/// that cannot be read is left out; the error of the query, or the one that
/// ended its rows early, fails the whole listing.
Result<std::vector<tbl>> listTables(SqlConn& db, std::string_view engine);

/// SELECT of every column of schema.name limited to n rows, with each name
/// quoted by the engine's rules; empty for an engine other than the three.
std::string sampleQuery(std::string_view engine, std::string_view schema, std::string_view name,
                        int64_t n);

/// Samples one table and scans every value of at least 3 bytes, reporting
/// only through the job: Scanned once the result is open, Skipped when the
/// sampling query fails.
void scanTable(Job& job, SqlConn& db, const tbl& t, Options opts, const DBReq& req,
               const FindingSink& sink);

/// Scans the database of req (after defaults) for the job. Returns the error
/// that ends the scan, or none (also when stopped); never finishes the job.
std::optional<std::string> scanSQL(const std::shared_ptr<Job>& job, const DBReq& req);
/// As above, handing findings to sink instead of the job's own sink.
std::optional<std::string> scanSQL(const std::shared_ptr<Job>& job, const DBReq& req,
                                   const FindingSink& sink);

}  // namespace kestrune
