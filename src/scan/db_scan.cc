#include "scan/db_scan.h"

namespace kestrune {

// Placeholder until the database scanners land.
void scanDB(std::shared_ptr<Job> job, DBReq req) {
  req.defaults();
  job->finish("database scans are not available in this build");
}

}  // namespace kestrune
