/*
 * Maps a decoded request path to its handler, and supplies the checks a connection makes before
 * that. HttpConnection::OnHeader first asks HostAllowed and OriginAllowed, then RedirectPath; a
 * path that needs cleaning is answered through EscapePath and RedirectReply and does not reach
 * Route. Nothing here keeps state between calls.
 */
#include "web/routes.h"

#include "util/ascii_case.h"
#include "util/path_clean.h"
#include "util/percent_encode.h"
#include "web/handlers.h"

namespace kestrune {

Reply Route(JobRegistry& jobs, std::string_view path, std::string_view body) {
  if (path == "/api/scan/fs") return HandleScanFs(jobs, body);
  if (path == "/api/scan/db") return HandleScanDb(jobs, body);
  if (path == "/api/scan/ssh") return HandleScanSsh(jobs, body);
  if (path == "/api/progress") return HandleProgress(jobs);
  if (path == "/api/results") return HandleResults(jobs);
  if (path == "/api/stop") return HandleStop(jobs);
  return HandlePage(path);
}

std::optional<std::string> RedirectPath(std::string_view path) {
  // The empty test must come first: path[0] here and path.back() below need at least one
  // character.
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string clean = CleanPath(path);
  // A trailing slash names a different resource: keep it.
  if (path.back() == '/' && clean != "/") clean.push_back('/');
  // Redirecting a path to itself would send the client round in a loop.
  if (clean == path) return std::nullopt;
  return clean;
}

// '?', '#' and '%' are not in the list, so a decoded one is not taken for a delimiter or an escape
// in the Location.
std::string EscapePath(std::string_view path) { return PercentEncode(path, "-_.~$&+,/:;=@"); }

Reply RedirectReply(std::string_view location, bool isGet) {
  Reply r;
  r.status = 301;
  r.headers.emplace_back("Location", std::string(location));
  if (isGet) {
    r.contentType = "text/html; charset=utf-8";
    // The query is in location as the client sent it, so it is escaped for the quoted attribute:
    // "/a?x=1&y=2" becomes "/a?x=1&amp;y=2". The header above keeps the plain form.
    std::string href;
    for (const char c : location) {
      switch (c) {
        case '&':
          href += "&amp;";
          break;
        case '<':
          href += "&lt;";
          break;
        case '>':
          href += "&gt;";
          break;
        case '"':
          href += "&#34;";
          break;
        case '\'':
          href += "&#39;";
          break;
        default:
          href.push_back(c);
      }
    }
    r.body = "<a href=\"" + href + "\">Moved Permanently</a>.\n\n";
  }
  return r;
}

namespace {

// "127.0.0.1:port" or "localhost:port" after prefix.
bool NamesServer(std::string_view hostPort, int port) {
  const std::string suffix = ":" + std::to_string(port);
  // The <= also refuses an empty host: with port 8080, ":8080" is no longer than the suffix.
  if (hostPort.size() <= suffix.size() ||
      hostPort.substr(hostPort.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::string_view host = hostPort.substr(0, hostPort.size() - suffix.size());
  return host == "127.0.0.1" || EqualsNoCase(host, "localhost");
}

}  // namespace

bool HostAllowed(std::string_view host, int port) { return NamesServer(host, port); }

bool OriginAllowed(std::string_view origin, int port) {
  constexpr std::string_view kScheme = "http://";
  return origin.size() > kScheme.size() && origin.substr(0, kScheme.size()) == kScheme &&
         NamesServer(origin.substr(kScheme.size()), port);
}

}  // namespace kestrune
