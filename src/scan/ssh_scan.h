#pragma once
// The remote folder scanner over SSH/SFTP.

#include <chrono>
#include <memory>

#include "job/job.h"
#include "scan/requests.h"
#include "util/status.h"

namespace kestrune {

/// Process-wide set-up of the SSH library. Call once during start-up, before
/// any scan thread starts; later calls do nothing. Thread-safe.
Status InitSshLibrary();

/// Connects, walks the remote tree from req.Path, scans each eligible file,
/// finishes the job, then closes the SFTP client and the connection. Runs on
/// the scan's own thread and returns once all of that is done.
void scanSSH(std::shared_ptr<Job> job, SSHReq req);

/// scanSSH with another bound on how long the server may leave any one
/// operation unanswered (30 s in scanSSH); tests use a short one.
void scanSSH(std::shared_ptr<Job> job, SSHReq req, std::chrono::milliseconds stallLimit);

}  // namespace kestrune
