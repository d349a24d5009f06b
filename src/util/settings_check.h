#pragma once
// The checks every connection setting passes before it reaches a client
// library, which takes C strings and a numeric port.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/status.h"

namespace kestrune {

/// A connection setting by name, for the error text.
struct NamedSetting {
  std::string_view name;
  const std::string& value;
};

/// A NUL byte would cut a setting short in a C library, so that another host,
/// user or password would be used: a setting holding one is refused with
/// "invalid connection setting: the NAME holds a NUL byte" (never its value).
Status CheckNoNul(std::initializer_list<NamedSetting> settings);

/// Whether host can reach a client library as a host name or address alone:
/// it holds no "/", "?", "@", "," or NUL byte, which a library could read as a
/// socket path, options, credentials or a list of hosts. An empty host is left
/// to each client's own rule.
bool IsPlainHost(std::string_view host);

/// A TCP port: 1 to 65535; otherwise "invalid port N".
Status CheckPort(int64_t port);

}  // namespace kestrune
