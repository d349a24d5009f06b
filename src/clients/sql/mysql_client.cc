// MySQL and MariaDB over MariaDB Connector/C.
#include <mysql.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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

using MysqlHandle = UniqueHandle<MYSQL*, mysql_close>;
// Freeing a streamed result also reads and drops the rows left unread.
using MysqlResultHandle = UniqueHandle<MYSQL_RES*, mysql_free_result>;

constexpr unsigned kConnectTimeoutSeconds = 8;
// Character set number of binary data. BLOB and TEXT columns share type codes, as do BINARY and
// CHAR, so CellValue tells bytes from text by this number.
constexpr unsigned kBinaryCharset = 63;
// The authentication methods a server may ask for; a server that asks for
// the clear-text password (or anything else) is refused.
constexpr char kAllowedAuth[] =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519";

Status LastError(MYSQL* m) { return Status::Error(TrimNewlines(mysql_error(m))); }

// The typed value of one non-NULL cell of the text protocol: integers and
// floats are parsed by their column type; binary columns are bytes; decimals,
// date and time columns and character types stay the server's text.
SqlValue CellValue(const MYSQL_FIELD& f, std::string_view s) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      // The flag picks the range: 18446744073709551615 in an unsigned BIGINT fits uint64_t but
      // would fail to parse as int64_t. Text that does not parse leaves the switch and is returned
      // as a string.
      if (f.flags & UNSIGNED_FLAG) {
        if (uint64_t v; ParseNumber(s, &v)) return v;
      } else if (int64_t v; ParseNumber(s, &v)) {
        return v;
      }
      break;
    case MYSQL_TYPE_FLOAT:
      if (float v; ParseNumber(s, &v)) return v;
      break;
    case MYSQL_TYPE_DOUBLE:
      if (double v; ParseNumber(s, &v)) return v;
      break;
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
      return SqlBytes{std::string(s)};
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      if (f.charsetnr == kBinaryCharset) return SqlBytes{std::string(s)};
      break;
    default:
      break;
  }
  return std::string(s);
}

class MysqlRows final : public SqlRows {
 public:
  // fields_ points into the result that res_ owns. Without a result, cols_ stays 0 and Next
  // returns false at once. The parameter res is already moved from in the body, hence the reads
  // through res_.
  MysqlRows(MYSQL* m, MysqlResultHandle res) : m_(m), res_(std::move(res)) {
    if (res_) {
      fields_ = mysql_fetch_fields(res_.Get());
      cols_ = mysql_num_fields(res_.Get());
    }
  }

  Result<std::vector<std::string>> Columns() override {
    std::vector<std::string> names;
    for (unsigned c = 0; c < cols_; ++c)
      names.emplace_back(fields_[c].name, fields_[c].name_length);
    return names;
  }

  bool Next() override {
    if (!res_ || ended_) return false;
    // Null means either the end or a failure, and only the connection's error number tells them
    // apart. row_ is then null, so a later Read is refused, and ended_ keeps Next from fetching
    // again.
    row_ = mysql_fetch_row(res_.Get());
    if (row_ != nullptr) return true;
    ended_ = true;
    if (mysql_errno(m_) != 0) err_ = LastError(m_);
    return false;
  }

  Status Read(std::vector<SqlValue>& values) override {
    if (row_ == nullptr) return Status::Error("no current row");
    // Cells may hold NUL bytes, so their sizes come from this array, which describes the row
    // fetched last.
    const unsigned long* lengths = mysql_fetch_lengths(res_.Get());
    if (lengths == nullptr) return Status::Error("row lengths unavailable");
    values.resize(cols_);
    for (unsigned c = 0; c < cols_; ++c) {
      if (row_[c] == nullptr) {
        values[c] = SqlNull{};
      } else {
        values[c] = CellValue(fields_[c], std::string_view(row_[c], lengths[c]));
      }
    }
    return OkStatus();
  }

  Status Error() const override { return err_; }

 private:
  // Borrowed from the MysqlConn, which must live longer: freeing res_ may still read from this
  // connection.
  MYSQL* m_;
  MysqlResultHandle res_;
  MYSQL_FIELD* fields_ = nullptr;
  unsigned cols_ = 0;
  MYSQL_ROW row_ = nullptr;
  bool ended_ = false;
  Status err_;
};

class MysqlConn final : public SqlConn {
 public:
  explicit MysqlConn(MysqlHandle m) : m_(std::move(m)) {}

  Result<std::unique_ptr<SqlRows>> Query(const std::string& sql) override {
    if (mysql_real_query(m_.Get(), sql.data(), sql.size()) != 0) return LastError(m_.Get());
    // Rows are streamed from the server as they are read.
    MysqlResultHandle res(mysql_use_result(m_.Get()));
    // No result is an error only when the statement should have had columns. An UPDATE has field
    // count 0 and yields a MysqlRows with no columns and no rows.
    if (!res && mysql_field_count(m_.Get()) != 0) return LastError(m_.Get());
    return std::unique_ptr<SqlRows>(std::make_unique<MysqlRows>(m_.Get(), std::move(res)));
  }

 private:
  MysqlHandle m_;
};

// Runs the non-blocking connect to its end, waiting on the socket, until the
// deadline. The library's own limits (8 seconds per step) apply as well.
Status ConnectBy(MYSQL* m, const ConnSettings& s, Deadline deadline) {
  MYSQL* ret = nullptr;
  // Returns 0 when the connect has ended, well or badly, else a mask of the events the library
  // waits for. ret stays null on failure.
  int wait =
      mysql_real_connect_start(&ret, m, s.host.c_str(), s.user.c_str(), s.password.c_str(),
                               s.database.c_str(), static_cast<unsigned>(s.port), nullptr, 0);
  while (wait != 0) {
    int ms = internal::MillisLeft(deadline);
    if (ms == 0) return Status::Error("timeout expired");
    // Sleeps until the nearer of the two limits. With 5000 ms to the deadline and 3000 ms on the
    // library's timer, poll waits 3000 ms; silence is then reported as MYSQL_WAIT_TIMEOUT, and the
    // library acts on its expired timer.
    if (wait & MYSQL_WAIT_TIMEOUT) {
      ms = std::min<int>(ms, static_cast<int>(mysql_get_timeout_value_ms(m)));
    }
    pollfd p{mysql_get_socket(m), 0, 0};
    if (wait & MYSQL_WAIT_READ) p.events |= POLLIN;
    if (wait & MYSQL_WAIT_WRITE) p.events |= POLLOUT;
    if (wait & MYSQL_WAIT_EXCEPT) p.events |= POLLPRI;
    const int r = poll(&p, 1, ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::Error(std::strerror(errno));
    }
    int ready = 0;
    if (r == 0) {
      if (internal::MillisLeft(deadline) == 0) return Status::Error("timeout expired");
      // MillisLeft is capped at one hour, so a poll can end before a distant deadline with no
      // library timer running.
      if (!(wait & MYSQL_WAIT_TIMEOUT)) continue;
      ready = MYSQL_WAIT_TIMEOUT;
    } else {
      // A hang-up or socket error counts as ready, so that the library tries the socket and finds
      // the failure itself.
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) ready |= MYSQL_WAIT_READ;
      if (p.revents & (POLLOUT | POLLERR)) ready |= MYSQL_WAIT_WRITE;
      if (p.revents & POLLPRI) ready |= MYSQL_WAIT_EXCEPT;
    }
    wait = mysql_real_connect_cont(&ret, m, ready);
  }
  if (ret == nullptr) return LastError(m);
  return OkStatus();
}

}  // namespace

namespace internal {
// mysql_library_init must not run in two threads at once; InitSqlClients calls this under its once
// flag.
void InitMySqlClient() { mysql_library_init(0, nullptr, nullptr); }
}  // namespace internal

Result<std::unique_ptr<SqlConn>> ConnectMySql(const ConnSettings& s, Deadline deadline) {
  if (Status st = CheckSettings(s); !st.Ok()) return st;
  if (Status st = CheckPort(s.port); !st.Ok()) return st;
  InitSqlClients();
  MysqlHandle m(mysql_init(nullptr));
  if (!m) return Status::Error("out of memory");
  const unsigned protocol = MYSQL_PROTOCOL_TCP;  // "localhost" too: never a local socket
  const unsigned connectTimeout = kConnectTimeoutSeconds;
  const unsigned readTimeout = static_cast<unsigned>(internal::WholeSeconds(s.readLimit));
  const unsigned localInfile = 0;  // a server may never ask for a local file
  // Options act on the connect that follows, so they are set first. MYSQL_OPT_NONBLOCK is required
  // for the start and continue calls in ConnectBy; MysqlConn later uses the ordinary blocking
  // calls on the same handle.
  if (mysql_optionsv(m.Get(), MYSQL_OPT_PROTOCOL, &protocol) != 0 ||
      mysql_optionsv(m.Get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout) != 0 ||
      mysql_optionsv(m.Get(), MYSQL_OPT_READ_TIMEOUT, &readTimeout) != 0 ||
      mysql_optionsv(m.Get(), MYSQL_OPT_LOCAL_INFILE, &localInfile) != 0 ||
      mysql_optionsv(m.Get(), MYSQL_SET_CHARSET_NAME, "utf8mb4") != 0 ||
      mysql_optionsv(m.Get(), MARIADB_OPT_RESTRICTED_AUTH, kAllowedAuth) != 0 ||
      mysql_optionsv(m.Get(), MYSQL_OPT_NONBLOCK, 0) != 0) {
    return LastError(m.Get());
  }
  if (Status st = ConnectBy(m.Get(), s, deadline); !st.Ok()) return st;
  return std::unique_ptr<SqlConn>(std::make_unique<MysqlConn>(std::move(m)));
}

}  // namespace kestrune
