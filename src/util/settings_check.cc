/*
 * Checks settings without changing them; CheckNoNul stops at the first one that fails.
 */
#include "util/settings_check.h"

namespace kestrune {

Status CheckNoNul(std::initializer_list<NamedSetting> settings) {
  for (const NamedSetting& s : settings) {
    if (s.value.find('\0') != std::string::npos) {
      return Status::Error("invalid connection setting: the " + std::string(s.name) +
                           " holds a NUL byte");
    }
  }
  return OkStatus();
}

bool IsPlainHost(std::string_view host) {
  // The explicit length 5 keeps the NUL in the set; a plain C string would end before it.
  return host.find_first_of(std::string_view("/?@,\0", 5)) == std::string_view::npos;
}

Status CheckPort(int64_t port) {
  if (port < 1 || port > 65535) return Status::Error("invalid port " + std::to_string(port));
  return OkStatus();
}

}  // namespace kestrune
