#include "scan/ssh_scan.h"

namespace kestrune {

// Placeholder until the remote scanner lands.
void scanSSH(std::shared_ptr<Job> job, SSHReq) {
  job->finish("remote scans are not available in this build");
}

}  // namespace kestrune
