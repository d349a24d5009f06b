#pragma once
// The remote folder scanner over SSH/SFTP.

#include <memory>

#include "job/job.h"
#include "scan/requests.h"

namespace kestrune {

/// Connects, walks the remote tree from req.Path, scans each eligible file,
/// finishes the job, then closes the SFTP client and the connection.
void scanSSH(std::shared_ptr<Job> job, SSHReq req);

}  // namespace kestrune
