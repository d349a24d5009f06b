#pragma once
// What every endpoint shares: the reply value, jsonErr, request decoding and
// the scan-request procedure. Transport-free, so the HTTP layer only copies a
// Reply onto the wire.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/job.h"
#include "scan/requests.h"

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
Reply jsonErr(int status, std::string_view message);

/// Decoders of the three request records; false when the body does not decode.
[[nodiscard]] bool DecodeFSReq(std::string_view body, FSReq* out);
[[nodiscard]] bool DecodeDBReq(std::string_view body, DBReq* out);
[[nodiscard]] bool DecodeSSHReq(std::string_view body, SSHReq* out);

/// Both detector switches off means both on.
inline void DefaultSwitches(bool& cards, bool& pii) {
  if (!cards && !pii) cards = pii = true;
}

/// The end of every scan request once it decoded and passed its checks:
/// registers a job of the kind and target, starts run(job) on a detached
/// background thread, and answers "started"; 409 while a job still runs.
Reply StartScan(JobRegistry& jobs, std::string kind, std::string target,
                std::function<void(std::shared_ptr<Job>)> run);

}  // namespace kestrune
