// PostgreSQL over libpq.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "clients/sql/sql_client.h"
#include "util/settings_check.h"
#include "util/unique_handle.h"

namespace kestrune {
namespace {

using internal::ParseNumber;
using internal::TrimNewlines;

using PgConnHandle = UniqueHandle<PGconn*, PQfinish>;
using PgResultHandle = UniqueHandle<PGresult*, PQclear>;

// Type OIDs of the columns that are parsed into kinds of their own; every
// other type stays text.
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kDate = 1082,
  kTimestamp = 1114,
  kTimestampTz = 1184,
};

// Fixed session settings of ours, never taken from a request: date-times
// arrive in UTC and ISO form, floats with every digit needed to read back.
constexpr char kSessionOptions[] = "-c TimeZone=UTC -c DateStyle=ISO -c extra_float_digits=3";
constexpr auto kConnectLimit = std::chrono::seconds(8);

// Reads exactly n digits at s[*pos]; advances *pos.
bool Digits(std::string_view s, std::size_t* pos, int n, int* out) {
  if (s.size() - *pos < static_cast<std::size_t>(n)) return false;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[*pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += n;
  *out = v;
  return true;
}

bool Expect(std::string_view s, std::size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

// Parses the ISO text of a date, timestamp or timestamptz: "YYYY-MM-DD",
// then " hh:mm:ss[.fraction]", then for timestamptz "+hh[:mm[:ss]]". Years
// before 1 (" BC"), beyond 9999 and infinities are left as text.
bool ParseDateTime(std::string_view s, bool hasTime, bool hasZone, DateTime* out) {
  std::size_t p = 0;
  DateTime t;
  if (!Digits(s, &p, 4, &t.year) || !Expect(s, &p, '-') || !Digits(s, &p, 2, &t.month) ||
      !Expect(s, &p, '-') || !Digits(s, &p, 2, &t.day)) {
    return false;
  }
  if (hasTime) {
    if (!Expect(s, &p, ' ') || !Digits(s, &p, 2, &t.hour) || !Expect(s, &p, ':') ||
        !Digits(s, &p, 2, &t.minute) || !Expect(s, &p, ':') || !Digits(s, &p, 2, &t.second)) {
      return false;
    }
    if (p < s.size() && s[p] == '.') {
      ++p;
      int n = 0;
      int scale = 100000000;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        if (scale > 0) n += (s[p] - '0') * scale;
        scale /= 10;
        ++p;
      }
      t.nanos = n;
    }
  }
  if (hasZone) {
    if (p >= s.size() || (s[p] != '+' && s[p] != '-')) return false;
    const int sign = s[p++] == '-' ? -1 : 1;
    int h = 0, m = 0, sec = 0;
    if (!Digits(s, &p, 2, &h)) return false;
    if (Expect(s, &p, ':') && !Digits(s, &p, 2, &m)) return false;
    if (Expect(s, &p, ':') && !Digits(s, &p, 2, &sec)) return false;
    t.offsetSeconds = sign * (h * 3600 + m * 60 + sec);
  }
  if (p != s.size()) return false;
  // The session runs in UTC; an offset other than zero has no abbreviation.
  if (t.offsetSeconds == 0) t.zone = "UTC";
  *out = std::move(t);
  return true;
}

template <class T>
bool ParseFloat(std::string_view s, T* out) {
  // The server writes the specials as "NaN", "Infinity" and "-Infinity".
  if (s == "Infinity" || s == "-Infinity") {
    *out = s[0] == '-' ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  return ParseNumber(s, out);
}

// The typed value of one non-NULL cell; text when it does not parse as its
// column's kind.
SqlValue CellValue(Oid type, std::string_view s) {
  switch (type) {
    case kBool:
      if (s == "t") return true;
      if (s == "f") return false;
      break;
    case kBytea: {
      std::size_t n = 0;
      unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s.data()), &n);
      if (raw == nullptr) break;
      SqlBytes b{std::string(reinterpret_cast<const char*>(raw), n)};
      PQfreemem(raw);
      return b;
    }
    case kInt2:
    case kInt4:
    case kInt8:
      if (int64_t v; ParseNumber(s, &v)) return v;
      break;
    case kOid:
      if (uint64_t v; ParseNumber(s, &v)) return v;
      break;
    case kFloat4:
      if (float v; ParseFloat(s, &v)) return v;
      break;
    case kFloat8:
      if (double v; ParseFloat(s, &v)) return v;
      break;
    case kDate:
    case kTimestamp:
    case kTimestampTz:
      if (DateTime t; ParseDateTime(s, type != kDate, type == kTimestampTz, &t)) return t;
      break;
    default:
      break;
  }
  return std::string(s);
}

class PgRows final : public SqlRows {
 public:
  explicit PgRows(PgResultHandle res)
      : res_(std::move(res)), rows_(PQntuples(res_.Get())), cols_(PQnfields(res_.Get())) {}

  Result<std::vector<std::string>> Columns() override {
    std::vector<std::string> names;
    for (int c = 0; c < cols_; ++c) names.emplace_back(PQfname(res_.Get(), c));
    return names;
  }

  bool Next() override { return ++row_ < rows_; }

  Status Read(std::vector<SqlValue>& values) override {
    if (row_ < 0 || row_ >= rows_) return Status::Error("no current row");
    values.resize(cols_);
    for (int c = 0; c < cols_; ++c) {
      if (PQgetisnull(res_.Get(), row_, c)) {
        values[c] = SqlNull{};
        continue;
      }
      std::string_view text(PQgetvalue(res_.Get(), row_, c), PQgetlength(res_.Get(), row_, c));
      values[c] = CellValue(PQftype(res_.Get(), c), text);
    }
    return OkStatus();
  }

  // The whole result arrived with the query: its rows end without error.
  Status Error() const override { return OkStatus(); }

 private:
  PgResultHandle res_;
  const int rows_;
  const int cols_;
  int row_ = -1;
};

class PgConn final : public SqlConn {
 public:
  PgConn(PgConnHandle conn, std::chrono::milliseconds readLimit)
      : conn_(std::move(conn)), readLimit_(readLimit) {}

  // Sends the query and waits for its results without ever blocking in the
  // library, so that the read limit bounds every wait.
  Result<std::unique_ptr<SqlRows>> Query(const std::string& sql) override {
    if (!broken_.Ok()) return broken_;
    if (PQsendQuery(conn_.Get(), sql.c_str()) == 0) {
      return Status::Error(TrimNewlines(PQerrorMessage(conn_.Get())));
    }
    // As PQexec: the last result counts.
    PgResultHandle res;
    for (;;) {
      if (Status st = AwaitResult(); !st.Ok()) {
        broken_ = st;  // the reply is cut off: the connection is of no more use
        return st;
      }
      PgResultHandle next(PQgetResult(conn_.Get()));
      if (!next) break;
      res = std::move(next);
    }
    if (!res) return Status::Error(TrimNewlines(PQerrorMessage(conn_.Get())));
    const ExecStatusType st = PQresultStatus(res.Get());
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      return Status::Error(TrimNewlines(PQresultErrorMessage(res.Get())));
    }
    return std::unique_ptr<SqlRows>(std::make_unique<PgRows>(std::move(res)));
  }

 private:
  // Reads from the server until a result can be taken without blocking.
  Status AwaitResult() {
    while (PQisBusy(conn_.Get())) {
      pollfd p{PQsocket(conn_.Get()), POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(readLimit_.count()));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::Error(std::strerror(errno));
      }
      if (r == 0) {
        return Status::Error("no answer from the server for " +
                             std::to_string(internal::WholeSeconds(readLimit_)) + " s");
      }
      if (PQconsumeInput(conn_.Get()) == 0) {
        return Status::Error(TrimNewlines(PQerrorMessage(conn_.Get())));
      }
    }
    return OkStatus();
  }

  PgConnHandle conn_;
  const std::chrono::milliseconds readLimit_;
  Status broken_;  // why the connection can no longer be used
};

// Drives a started connection to its end, waiting on its socket, until the
// deadline.
Status FinishConnect(PGconn* c, Deadline deadline) {
  PostgresPollingStatusType st = PGRES_POLLING_WRITING;
  for (;;) {
    if (st == PGRES_POLLING_OK) return OkStatus();
    if (st == PGRES_POLLING_FAILED) return Status::Error(TrimNewlines(PQerrorMessage(c)));
    const int ms = internal::MillisLeft(deadline);
    if (ms == 0) return Status::Error("timeout expired");
    pollfd p{PQsocket(c), static_cast<short>(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno != EINTR) return Status::Error(std::strerror(errno));
    if (r > 0) st = PQconnectPoll(c);
  }
}

}  // namespace

Result<std::unique_ptr<SqlConn>> ConnectPostgres(const ConnSettings& s, Deadline deadline) {
  if (Status st = CheckSettings(s); !st.Ok()) return st;
  if (Status st = CheckPort(s.port); !st.Ok()) return st;
  // libpq would read some hosts as a socket directory or a list of hosts.
  if (s.host.empty() || !IsPlainHost(s.host))
    return Status::Error("invalid host: a host name or address is required");
  const std::string port = std::to_string(s.port);
  // Every setting is a keyword of its own; with expand_dbname 0 the database
  // name is never read as a connection string or URI.
  const char* keys[] = {"host",
                        "port",
                        "user",
                        "password",
                        "dbname",
                        "sslmode",
                        "gssencmode",
                        "connect_timeout",
                        "client_encoding",
                        "options",
                        nullptr};
  const char* vals[] = {s.host.c_str(),
                        port.c_str(),
                        s.user.c_str(),
                        s.password.c_str(),
                        s.database.c_str(),
                        "prefer",
                        "disable",
                        "8",
                        "UTF8",
                        kSessionOptions,
                        nullptr};
  PgConnHandle conn(PQconnectStartParams(keys, vals, 0));
  if (!conn) return Status::Error("out of memory");
  if (PQstatus(conn.Get()) == CONNECTION_BAD) {
    return Status::Error(TrimNewlines(PQerrorMessage(conn.Get())));
  }
  const Deadline limit = std::min(deadline, std::chrono::steady_clock::now() + kConnectLimit);
  if (Status st = FinishConnect(conn.Get(), limit); !st.Ok()) return st;
  return std::unique_ptr<SqlConn>(std::make_unique<PgConn>(std::move(conn), s.readLimit));
}

}  // namespace kestrune
