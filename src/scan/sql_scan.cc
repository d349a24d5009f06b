#include "scan/sql_scan.h"

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "detect/scanner.h"
#include "scan/sql_quote.h"
#include "scan/value_text.h"

namespace kestrune {
namespace {

constexpr auto kPingDeadline = std::chrono::seconds(10);
constexpr std::size_t kMinScanBytes = 3;

// Each name inside its quote characters, every closing one in it doubled.
std::string quoteIdent(std::string_view name, char open, char close) {
  std::string out(1, open);
  for (char c : name) {
    out.push_back(c);
    if (c == close) out.push_back(c);
  }
  out.push_back(close);
  return out;
}

// The text to scan of one value; nullopt for NULL.
std::optional<std::string> valueToScan(SqlValue& v) {
  return std::visit(
      [](auto& x) -> std::optional<std::string> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, SqlNull>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, SqlBytes>) {
          return std::move(x.bytes);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return std::move(x);
        } else {
          return valueText(x);
        }
      },
      v);
}

}  // namespace

Result<DSN> dsnFor(const DBReq& req) {
  DSN d;
  if (req.Engine == "postgres") {
    d.connect = ConnectPostgres;
  } else if (req.Engine == "mysql") {
    d.connect = ConnectMySQL;
  } else if (req.Engine == "sqlserver") {
    d.connect = ConnectSqlServer;
  } else {
    return Status::Error("unsupported engine " + QuoteText(req.Engine));
  }
  d.settings = ConnSettings{req.Host, req.Port, req.User, req.Password, req.Database};
  return d;
}

Result<std::vector<tbl>> listTables(SqlConn& db, std::string_view engine) {
  std::string q;
  if (engine == "mysql") {
    q = "SELECT table_schema, table_name FROM information_schema.tables WHERE "
        "table_type='BASE TABLE' AND table_schema = DATABASE()";
  } else if (engine == "postgres") {
    q = "SELECT table_schema, table_name FROM information_schema.tables WHERE "
        "table_type='BASE TABLE' AND table_schema NOT IN ('pg_catalog','information_schema')";
  } else if (engine == "sqlserver") {
    q = "SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE "
        "TABLE_TYPE='BASE TABLE'";
  } else {
    return Status::Error("unsupported engine " + QuoteText(engine));
  }
  Result<std::unique_ptr<SqlRows>> rows = db.query(q);
  if (!rows.ok()) return rows.status();
  std::vector<tbl> tables;
  std::vector<SqlValue> row;
  while (rows.value()->next()) {
    if (!rows.value()->read(row).ok() || row.size() < 2) continue;
    // Both columns are read as text, whatever kind the server gave them.
    std::optional<std::string> schema = valueToScan(row[0]);
    std::optional<std::string> name = valueToScan(row[1]);
    if (!schema || !name) continue;
    tables.push_back(tbl{std::move(*schema), std::move(*name)});
  }
  if (Status st = rows.value()->error(); !st.ok()) return st;
  return tables;
}

std::string sampleQuery(std::string_view engine, std::string_view schema, std::string_view name,
                        int64_t n) {
  const std::string limit = std::to_string(n);
  if (engine == "postgres") {
    return "SELECT * FROM " + quoteIdent(schema, '"', '"') + "." + quoteIdent(name, '"', '"') +
           " LIMIT " + limit;
  }
  if (engine == "mysql") {
    return "SELECT * FROM " + quoteIdent(schema, '`', '`') + "." + quoteIdent(name, '`', '`') +
           " LIMIT " + limit;
  }
  if (engine == "sqlserver") {
    return "SELECT TOP " + limit + " * FROM " + quoteIdent(schema, '[', ']') + "." +
           quoteIdent(name, '[', ']');
  }
  return "";
}

void scanTable(Job& job, SqlConn& db, const tbl& t, Options opts, const DBReq& req,
               const FindingSink& sink) {
  const std::string source = t.schema + "." + t.name;
  Result<std::unique_ptr<SqlRows>> res =
      db.query(sampleQuery(req.Engine, t.schema, t.name, req.Rows));
  if (!res.ok()) {
    job.Skipped.fetch_add(1);
    return;
  }
  SqlRows& rows = *res.value();
  Result<std::vector<std::string>> cols = rows.columns();
  if (!cols.ok()) return;
  std::vector<SqlValue> values;  // the holders, reused for every row
  values.reserve(cols.value().size());
  int64_t rowNo = 0;
  while (rows.next()) {
    if (job.stopped()) break;
    ++rowNo;
    if (!rows.read(values).ok()) continue;
    for (std::size_t c = 0; c < values.size() && c < cols.value().size(); ++c) {
      std::optional<std::string> text = valueToScan(values[c]);
      if (!text || text->size() < kMinScanBytes) continue;
      ScanLine(*text, source, "row " + std::to_string(rowNo) + " \u00b7 " + cols.value()[c], opts,
               sink);
    }
  }
  // Rows ended early by an error still count the table as scanned.
  job.Scanned.fetch_add(1);
}

std::optional<std::string> scanSQL(const std::shared_ptr<Job>& job, const DBReq& req) {
  return scanSQL(job, req, SinkFor(job));
}

std::optional<std::string> scanSQL(const std::shared_ptr<Job>& job, const DBReq& req,
                                   const FindingSink& sink) {
  Result<DSN> dsn = dsnFor(req);
  if (!dsn.ok()) return dsn.error();
  if (Status st = CheckSettings(dsn.value().settings); !st.ok()) return st.message();
  Result<std::unique_ptr<SqlConn>> db =
      dsn.value().connect(dsn.value().settings, std::chrono::steady_clock::now() + kPingDeadline);
  if (!db.ok()) return "connection failed: " + db.error();
  Result<std::vector<tbl>> tables = listTables(*db.value(), req.Engine);
  if (!tables.ok()) return "listing tables: " + tables.error();
  const Options opts{req.Cards, req.PII};
  for (const tbl& t : tables.value()) {
    if (job->stopped()) break;
    scanTable(*job, *db.value(), t, opts, req, sink);
  }
  return std::nullopt;
}

}  // namespace kestrune
