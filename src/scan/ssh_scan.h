#pragma once
// The remote folder scanner over SSH/SFTP.

#include <chrono>

#include "job/job.h"
#include "request/requests.h"
#include "util/status.h"

namespace kestrune {

/// How long the server may leave any one operation unanswered.
inline constexpr std::chrono::milliseconds kSshStallLimit{30000};

/// Connects, walks the remote tree from req.Path, scans each eligible file,
/// then closes the SFTP client and the connection. Runs on the scan's own
/// thread and returns once all of that is done, with the error that ended the
/// scan ("SSH connection failed: ...", "SFTP failed: ...") or ok. stallLimit
/// bounds every wait on the server; tests use a short one.
Status ScanSsh(Job& job, const SshReq& req, std::chrono::milliseconds stallLimit = kSshStallLimit);

}  // namespace kestrune
