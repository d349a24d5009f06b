/*
 * Holds what the database clients share: one-time library set-up, a check of the connection
 * settings, and helpers that tidy error text and turn time limits into bounded whole numbers.
 */
#include "clients/sql/sql_client.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "util/settings_check.h"

namespace kestrune {

void InitSqlClients() {
  static std::once_flag once;
  std::call_once(once, [] {
    internal::InitMySqlClient();
    internal::InitSqlServerClient();
  });
}

Status CheckSettings(const ConnSettings& s) {
  return CheckNoNul(
      {{"host", s.host}, {"user", s.user}, {"password", s.password}, {"database", s.database}});
}

namespace internal {

std::string TrimNewlines(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

int MillisLeft(Deadline deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounding up keeps 0 for a passed deadline alone: 0.2 ms left gives 1. The cap of one hour fits
  // an int, so callers waiting longer must loop.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 3600000 ? 3600000 : static_cast<int>(ms);
}

int WholeSeconds(std::chrono::milliseconds d) {
  const auto s = std::chrono::ceil<std::chrono::seconds>(d).count();
  return s < 1 ? 1 : s > 86400 ? 86400 : static_cast<int>(s);
}

}  // namespace internal
}  // namespace kestrune
