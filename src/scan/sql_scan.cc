#include "scan/sql_scan.h"

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "detect/scanner.h"
#include "scan/value_text.h"
#include "util/text_quote.h"

namespace kestrune {
namespace {

constexpr auto kPingDeadline = std::chrono::seconds(10);
constexpr std::size_t kMinScanBytes = 3;

// What differs between the SQL engines: the client library, the catalogue
// query that lists the base tables, how names are quoted and how the sample
// is limited.
struct SqlDialect {
  DbEngine engine;
  Connector connect;
  std::string_view tablesQuery;
  char quoteOpen, quoteClose;
  bool limitByTop;  ///< "SELECT TOP n ..." rather than "... LIMIT n"
};

constexpr SqlDialect kDialects[] = {
    {DbEngine::kPostgres, ConnectPostgres,
     "SELECT table_schema, table_name FROM information_schema.tables WHERE "
     "table_type='BASE TABLE' AND table_schema NOT IN ('pg_catalog','information_schema')",
     '"', '"', false},
    {DbEngine::kMySql, ConnectMySql,
     "SELECT table_schema, table_name FROM information_schema.tables WHERE "
     "table_type='BASE TABLE' AND table_schema = DATABASE()",
     '`', '`', false},
    {DbEngine::kSqlServer, ConnectSqlServer,
     "SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE "
     "TABLE_TYPE='BASE TABLE'",
     '[', ']', true},
};

const SqlDialect* DialectOf(DbEngine engine) {
  for (const SqlDialect& d : kDialects) {
    if (d.engine == engine) return &d;
  }
  return nullptr;
}

const SqlDialect* DialectNamed(std::string_view engine) {
  const std::optional<DbEngine> e = EngineNamed(engine);
  return e ? DialectOf(*e) : nullptr;
}

// Each name inside its quote characters, every closing one in it doubled.
std::string QuoteIdent(std::string_view name, char open, char close) {
  std::string out(1, open);
  for (char c : name) {
    out.push_back(c);
    if (c == close) out.push_back(c);
  }
  out.push_back(close);
  return out;
}

// The text to scan of one value; nullopt for NULL.
std::optional<std::string> ValueToScan(SqlValue& v) {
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
          return ValueText(x);
        }
      },
      v);
}

}  // namespace

Result<Dsn> DsnFor(const DbReq& req) {
  const SqlDialect* dialect = DialectNamed(req.engine);
  if (dialect == nullptr) return Status::Error("unsupported engine " + QuoteText(req.engine));
  return Dsn{dialect->connect,
             ConnSettings{req.host, req.port, req.user, req.password, req.database}};
}

Result<std::vector<Table>> ListTables(SqlConn& db, DbEngine engine) {
  const SqlDialect* dialect = DialectOf(engine);
  if (dialect == nullptr) return Status::Error("not a SQL engine");
  Result<std::unique_ptr<SqlRows>> rows = db.Query(std::string(dialect->tablesQuery));
  if (!rows.Ok()) return rows.ToStatus();
  std::vector<Table> tables;
  std::vector<SqlValue> row;
  while (rows.Value()->Next()) {
    if (!rows.Value()->Read(row).Ok() || row.size() < 2) continue;
    // Both columns are read as text, whatever kind the server gave them.
    std::optional<std::string> schema = ValueToScan(row[0]);
    std::optional<std::string> name = ValueToScan(row[1]);
    if (!schema || !name) continue;
    tables.push_back(Table{std::move(*schema), std::move(*name)});
  }
  if (Status st = rows.Value()->Error(); !st.Ok()) return st;
  return tables;
}

std::string SampleQuery(DbEngine engine, std::string_view schema, std::string_view name,
                        int64_t n) {
  const SqlDialect* d = DialectOf(engine);
  if (d == nullptr) return "";
  const std::string table = QuoteIdent(schema, d->quoteOpen, d->quoteClose) + "." +
                            QuoteIdent(name, d->quoteOpen, d->quoteClose);
  const std::string limit = std::to_string(n);
  if (d->limitByTop) return "SELECT TOP " + limit + " * FROM " + table;
  return "SELECT * FROM " + table + " LIMIT " + limit;
}

namespace {

/// Samples one table and scans every value of at least 3 bytes, reporting
/// only through the job: scanned once the result is open, skipped when the
/// sampling query fails.
void ScanTable(Job& job, SqlConn& db, DbEngine engine, const Table& t, Options opts, int64_t rows,
               const FindingSink& sink) {
  const std::string source = t.schema + "." + t.name;
  Result<std::unique_ptr<SqlRows>> res = db.Query(SampleQuery(engine, t.schema, t.name, rows));
  if (!res.Ok()) {
    job.skipped.fetch_add(1);
    return;
  }
  SqlRows& result = *res.Value();
  Result<std::vector<std::string>> cols = result.Columns();
  if (!cols.Ok()) return;
  std::vector<SqlValue> values;  // the holders, reused for every row
  values.reserve(cols.Value().size());
  int64_t rowNo = 0;
  while (result.Next()) {
    if (job.Stopped()) break;
    ++rowNo;
    if (!result.Read(values).Ok()) continue;
    for (std::size_t c = 0; c < values.size() && c < cols.Value().size(); ++c) {
      std::optional<std::string> text = ValueToScan(values[c]);
      if (!text || text->size() < kMinScanBytes) continue;
      ScanLine(*text, source, "row " + std::to_string(rowNo) + " \u00b7 " + cols.Value()[c], opts,
               sink);
    }
  }
  // Rows ended early by an error still count the table as scanned.
  job.scanned.fetch_add(1);
}

}  // namespace

Status ScanSql(Job& job, const DbReq& req) { return ScanSqlInto(job, req, SinkFor(job)); }

Status ScanSqlInto(Job& job, const DbReq& request, const FindingSink& sink) {
  DbReq req = request;
  ApplyDefaults(req);
  Result<Dsn> dsn = DsnFor(req);
  if (!dsn.Ok()) return dsn.ToStatus();
  if (Status st = CheckSettings(dsn.Value().settings); !st.Ok()) return st;
  Result<std::unique_ptr<SqlConn>> db =
      dsn.Value().connect(dsn.Value().settings, std::chrono::steady_clock::now() + kPingDeadline);
  if (!db.Ok()) return Status::Error("connection failed: " + db.Error());
  const DbEngine engine = *EngineNamed(req.engine);
  Result<std::vector<Table>> tables = ListTables(*db.Value(), engine);
  if (!tables.Ok()) return Status::Error("listing tables: " + tables.Error());
  const Options opts{req.cards, req.pii};
  for (const Table& t : tables.Value()) {
    if (job.Stopped()) break;
    ScanTable(job, *db.Value(), engine, t, opts, req.rows, sink);
  }
  return OkStatus();
}

}  // namespace kestrune
