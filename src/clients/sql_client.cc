/*
 * Holds what the database clients share: library set-up run once per process, refusal of settings
 * with NUL bytes and of out-of-range ports, and conversion of time spans to bounded whole numbers.
 */
#include "clients/sql_client.h"

#include <mutex>
#include <string_view>
#include <utility>

namespace kestrune {

void InitSqlClients() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished both set-ups, so none goes on with a
  // half-initialised client.
  std::call_once(once, [] {
    internal::InitMySQLClient();
    internal::InitSqlServerClient();
  });
}

Status CheckSettings(const ConnSettings& s) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"host", &s.host}, {"user", &s.user}, {"password", &s.password}, {"database", &s.database}};
  for (const auto& [name, value] : fields) {
    if (value->find('\0') != std::string::npos) {
      return Status::Error(std::string("invalid connection setting: the ") + name +
                           " holds a NUL byte");
    }
  }
  return Status::Ok();
}

namespace internal {

std::string TrimNewlines(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

int MillisLeft(Deadline deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounds up, so 0.2 ms left gives 1 and 0 is returned only once the deadline is reached.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 3600000 ? 3600000 : static_cast<int>(ms);
}

int WholeSeconds(std::chrono::milliseconds d) {
  const auto s = std::chrono::ceil<std::chrono::seconds>(d).count();
  // 1500 ms gives 2; zero or a negative span gives 1.
  return s < 1 ? 1 : s > 86400 ? 86400 : static_cast<int>(s);
}

Status CheckPort(int64_t port) {
  if (port < 1 || port > 65535) return Status::Error("invalid port " + std::to_string(port));
  return Status::Ok();
}

}  // namespace internal
}  // namespace kestrune
