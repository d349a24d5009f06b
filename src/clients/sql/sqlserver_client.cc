// SQL Server over FreeTDS db-lib (compiled with MSDBLIB).
#include <sybdb.h>
#include <sybfront.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "clients/sql/sql_client.h"
#include "util/settings_check.h"
#include "util/unique_handle.h"

namespace kestrune {
namespace {

using internal::TrimNewlines;

constexpr int kLoginSeconds = 8;
// Servers cut long values to 4096 bytes unless the text size is raised.
constexpr char kTextSize[] = "2147483647";
// Server messages at or below this severity are information, not errors.
constexpr int kInfoSeverity = 10;

// What db-lib reported on this thread since the last clear: its handlers are
// process-wide but run on the thread that made the call.
struct TdsReports {
  std::vector<std::string> server;   // the server's error messages
  std::vector<std::string> library;  // db-lib's own errors
  void Clear() {
    server.clear();
    library.clear();
  }
};
thread_local TdsReports tdsReports;

int OnError(DBPROCESS*, int, int, int oserr, char* dberrstr, char* oserrstr) {
  std::string text = dberrstr != nullptr ? dberrstr : "unknown error";
  if (oserr > 0 && oserrstr != nullptr && *oserrstr != '\0') {
    text += std::string(" (") + oserrstr + ")";
  }
  tdsReports.library.push_back(TrimNewlines(std::move(text)));
  return INT_CANCEL;  // never the library's default, which ends the process
}

int OnMessage(DBPROCESS*, DBINT, int, int severity, char* msgtext, char*, char*, int) {
  if (severity > kInfoSeverity && msgtext != nullptr) {
    tdsReports.server.push_back(TrimNewlines(msgtext));
  }
  return 0;
}

// The server's messages when it sent any (db-lib then only points to them),
// else db-lib's own errors, as one error; clears them.
Status CollectedError(std::string_view fallback) {
  const std::vector<std::string>& texts =
      tdsReports.server.empty() ? tdsReports.library : tdsReports.server;
  std::string text;
  for (const std::string& e : texts) {
    if (e.empty()) continue;
    if (!text.empty()) text += "; ";
    text += e;
  }
  tdsReports.Clear();
  return Status::Error(text.empty() ? std::string(fallback) : text);
}

using LoginHandle = UniqueHandle<LOGINREC*, dbloginfree>;
using ProcHandle = UniqueHandle<DBPROCESS*, dbclose>;

// Text of a value that has no kind of its own (decimal, money, unique
// identifier...), converted by the library.
bool ConvertedText(DBPROCESS* p, int type, const BYTE* data, DBINT len, std::string* out) {
  std::string buf(256, '\0');
  const DBINT n = dbconvert(p, type, data, len, SYBCHAR, reinterpret_cast<BYTE*>(buf.data()),
                            static_cast<DBINT>(buf.size()));
  if (n < 0) return false;
  buf.resize(strnlen(buf.data(), std::min<std::size_t>(n, buf.size())));
  *out = std::move(buf);
  return true;
}

bool DateTimeValue(DBPROCESS* p, int type, const BYTE* data, DateTime* out) {
  DBDATEREC2 rec{};
  if (dbanydatecrack(p, &rec, type, data) != SUCCEED) return false;
  DateTime t;
  t.year = rec.year;
  t.month = rec.month;
  t.day = rec.day;
  t.hour = rec.hour;
  t.minute = rec.minute;
  t.second = rec.second;
  t.nanos = rec.nanosecond;
  if (type == SYBMSDATETIMEOFFSET) {
    // The local time of the value; the zone has an offset but no name.
    DBDATETIMEALL all;
    std::memcpy(&all, data, sizeof all);
    t.offsetSeconds = all.offset * 60;
  } else {
    t.zone = "UTC";
  }
  *out = std::move(t);
  return true;
}

class TdsRows final : public SqlRows {
 public:
  // proc has a current result set (hasResults) or none.
  TdsRows(DBPROCESS* p, bool hasResults) : p_(p), cols_(hasResults ? dbnumcols(p) : 0) {}
  ~TdsRows() override { dbcancel(p_); }

  Result<std::vector<std::string>> Columns() override {
    std::vector<std::string> names;
    for (int c = 1; c <= cols_; ++c) {
      const char* n = dbcolname(p_, c);
      if (n == nullptr) return Status::Error("column names unavailable");
      names.emplace_back(n);
    }
    return names;
  }

  bool Next() override {
    if (cols_ == 0 || ended_) return false;
    tdsReports.Clear();
    const STATUS st = dbnextrow(p_);
    if (st == REG_ROW) {
      regular_ = true;
      return true;
    }
    if (st == NO_MORE_ROWS) {
      // An error that ends the rows early arrives as a server message here.
      ended_ = true;
      if (!tdsReports.server.empty()) err_ = CollectedError("reading rows failed");
      return false;
    }
    if (st == FAIL || st == BUF_FULL) {
      ended_ = true;
      err_ = CollectedError("reading rows failed");
      return false;
    }
    regular_ = false;  // a compute row: not one of the columns' rows
    return true;
  }

  Status Read(std::vector<SqlValue>& values) override {
    if (!regular_) return Status::Error("not a regular row");
    values.resize(cols_);
    for (int c = 1; c <= cols_; ++c) {
      Result<SqlValue> v = CellValue(c);
      if (!v.Ok()) return v.ToStatus();
      values[c - 1] = std::move(v).Value();
    }
    return OkStatus();
  }

  Status Error() const override { return err_; }

 private:
  Result<SqlValue> CellValue(int c) {
    const BYTE* data = dbdata(p_, c);
    if (data == nullptr) return SqlValue(SqlNull{});
    const DBINT len = dbdatlen(p_, c);
    const int type = dbcoltype(p_, c);
    switch (type) {
      case SYBINT1:
        return SqlValue(uint64_t{*data});
      case SYBINT2: {
        DBSMALLINT v;
        std::memcpy(&v, data, sizeof v);
        return SqlValue(int64_t{v});
      }
      case SYBINT4: {
        DBINT v;
        std::memcpy(&v, data, sizeof v);
        return SqlValue(int64_t{v});
      }
      case SYBINT8: {
        DBBIGINT v;
        std::memcpy(&v, data, sizeof v);
        return SqlValue(int64_t{v});
      }
      case SYBBIT:
      case SYBBITN:
        return SqlValue(*data != 0);
      case SYBREAL: {
        DBREAL v;
        std::memcpy(&v, data, sizeof v);
        // SQL Server single-precision values are handed on widened to 64
        // bits, so they are written at that width (1.1 reads 1.100000023841858).
        return SqlValue(static_cast<double>(v));
      }
      case SYBFLT8: {
        DBFLT8 v;
        std::memcpy(&v, data, sizeof v);
        return SqlValue(double{v});
      }
      case SYBCHAR:
      case SYBVARCHAR:
      case SYBTEXT:
      case SYBNVARCHAR:
      case SYBNTEXT:
        return SqlValue(std::string(reinterpret_cast<const char*>(data), len));
      case SYBBINARY:
      case SYBVARBINARY:
      case SYBIMAGE:
        return SqlValue(SqlBytes{std::string(reinterpret_cast<const char*>(data), len)});
      case SYBMSDATE:
      case SYBMSDATETIME2:
      case SYBMSDATETIMEOFFSET:
      case SYBDATETIME:
      case SYBDATETIME4:
      case SYBDATETIMN:
        if (DateTime t; DateTimeValue(p_, type, data, &t)) return SqlValue(std::move(t));
        return Status::Error("unreadable date-time");
      default:
        if (std::string s; ConvertedText(p_, type, data, len, &s)) return SqlValue(std::move(s));
        return Status::Error("unreadable value of type " + std::to_string(type));
    }
  }

  DBPROCESS* p_;
  const int cols_;
  bool ended_ = false;
  bool regular_ = false;
  Status err_;
};

class TdsConn final : public SqlConn {
 public:
  explicit TdsConn(ProcHandle p) : p_(std::move(p)) {}

  Result<std::unique_ptr<SqlRows>> Query(const std::string& sql) override {
    tdsReports.Clear();
    if (dbcmd(p_.Get(), sql.c_str()) == FAIL || dbsqlexec(p_.Get()) == FAIL) {
      Status st = CollectedError("query failed");
      dbcancel(p_.Get());
      return st;
    }
    const RETCODE rc = dbresults(p_.Get());
    if (rc == FAIL) {
      Status st = CollectedError("query failed");
      dbcancel(p_.Get());
      return st;
    }
    return std::unique_ptr<SqlRows>(std::make_unique<TdsRows>(p_.Get(), rc == SUCCEED));
  }

 private:
  ProcHandle p_;
};

}  // namespace

namespace internal {
void InitSqlServerClient() {
  dbinit();
  dberrhandle(OnError);
  dbmsghandle(OnMessage);
  dbsetlogintime(kLoginSeconds);
}
}  // namespace internal

Result<std::unique_ptr<SqlConn>> ConnectSqlServer(const ConnSettings& s, Deadline) {
  if (Status st = CheckSettings(s); !st.Ok()) return st;
  if (Status st = CheckPort(s.port); !st.Ok()) return st;
  InitSqlClients();
  tdsReports.Clear();
  LoginHandle login(dblogin());
  if (!login) return CollectedError("out of memory");
  if (DBSETLUSER(login.Get(), s.user.c_str()) == FAIL ||
      DBSETLPWD(login.Get(), s.password.c_str()) == FAIL ||
      DBSETLDBNAME(login.Get(), s.database.c_str()) == FAIL ||
      DBSETLVERSION(login.Get(), DBVERSION_74) == FAIL ||
      DBSETLCHARSET(login.Get(), "UTF-8") == FAIL) {
    return CollectedError("invalid login setting");
  }
  // db-lib has no port setter: the server is named as host:port.
  const std::string server = s.host + ":" + std::to_string(s.port);
  ProcHandle proc(dbopen(login.Get(), server.c_str()));
  if (!proc) return CollectedError("login failed");
  tdsReports.Clear();
  // Every wait for the server after the login is bounded by the read limit.
  const std::string readSeconds = std::to_string(internal::WholeSeconds(s.readLimit));
  if (dbsetopt(proc.Get(), DBTEXTSIZE, kTextSize, 0) == FAIL ||
      dbsetopt(proc.Get(), DBSETTIME, readSeconds.c_str(), 0) == FAIL)
    return CollectedError("set-up failed");
  return std::unique_ptr<SqlConn>(std::make_unique<TdsConn>(std::move(proc)));
}

}  // namespace kestrune
