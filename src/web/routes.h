#pragma once
// Transport-free routing: exact paths to handlers, the path cleaning that the
// router answers with a redirect, and the loopback guard on Host and Origin.

#include <optional>
#include <string>
#include <string_view>

#include "job/job.h"
#include "web/api.h"

namespace kestrune {

/// Largest request body the server accepts.
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

/// Runs the handler of the exact path; any method, any other path goes to
/// HandlePage (which answers 404 for everything but "/").
Reply Route(JobRegistry& jobs, std::string_view path, std::string_view body);

/// The cleaned form of a request path ("." and ".." segments resolved,
/// repeated slashes collapsed, a trailing slash kept), or none when the path is
/// already clean and needs no redirect. Paths not starting with "/" get none.
std::optional<std::string> RedirectPath(std::string_view path);

/// A 301 reply to location (path and query, already encoded). isGet: the
/// request was GET or HEAD, which get a short HTML body.
Reply RedirectReply(std::string_view location, bool isGet);

/// Percent-encodes a decoded path for a Location header; "/" stays.
std::string EscapePath(std::string_view path);

/// Whether the Host header names this server: 127.0.0.1:port or
/// localhost:port (host name in any letter case).
bool HostAllowed(std::string_view host, int port);

/// Whether an Origin header is the page's own: http://127.0.0.1:port or
/// http://localhost:port.
bool OriginAllowed(std::string_view origin, int port);

}  // namespace kestrune
