#pragma once
// The SQL database scanner: PostgreSQL, MySQL/MariaDB and SQL Server.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clients/sql/sql_client.h"
#include "detect/finding.h"
#include "job/job.h"
#include "request/requests.h"
#include "util/status.h"

namespace kestrune {

/// One base table from the catalogue.
struct Table {
  std::string schema;  ///< the schema, or for MySQL the database, that holds it
  std::string name;

  bool operator==(const Table&) const = default;
};

/// How to reach the server of a request: its client library and the settings
/// that travel to it, each as a parameter of its own.
struct Dsn {
  Connector connect = nullptr;
  ConnSettings settings;
};

/// The client and settings for req (after its defaults); the error
/// "unsupported engine %q" for an engine other than "postgres", "mysql" and
/// "sqlserver".
Result<Dsn> DsnFor(const DbReq& req);

/// The base tables of the connected database, in the server's order. A row
/// that cannot be read is left out; the error of the query, or the one that
/// ended its rows early, fails the whole listing.
Result<std::vector<Table>> ListTables(SqlConn& db, DbEngine engine);

/// SELECT of every column of schema.name limited to n rows, with each name
/// quoted by the engine's rules; empty for an engine that is not a SQL one.
std::string SampleQuery(DbEngine engine, std::string_view schema, std::string_view name, int64_t n);

/// Scans the SQL database of req for the job: lists its base tables, samples
/// each and scans every value of at least 3 bytes. Raises scanned per table
/// sampled and skipped per failed sampling query; stops between tables and
/// rows when the job is stopped. Returns the error that ends the scan, or ok
/// (also when stopped).
Status ScanSql(Job& job, const DbReq& req);
/// ScanSql with every finding handed to sink instead of the job's Emit, for
/// tests that watch findings as they are made.
Status ScanSqlInto(Job& job, const DbReq& req, const FindingSink& sink);

}  // namespace kestrune
