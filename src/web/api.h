#pragma once
// What every endpoint shares: the reply value, JsonErr and the scan-request
// procedure. Transport-free, so the HTTP layer only copies a
// Reply onto the wire.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/job.h"

namespace kestrune {

/// One HTTP reply. An empty contentType means the server's default
/// ("text/plain; charset=utf-8").
struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr std::string_view kJsonType = "application/json";

/// A JSON error reply: {"error": message}.
Reply JsonErr(int status, std::string_view message);

/// The end of every scan request once it decoded and passed its checks:
/// registers a job of the kind and target (dropping well-known test card
/// numbers when skipTestCards), runs scan for it to its end (RunToEnd) on a
/// detached background thread, and answers "started"; 409 while a job still
/// runs.
Reply StartScan(JobRegistry& jobs, std::string kind, std::string target, bool skipTestCards,
                ScanFunction scan);

}  // namespace kestrune
