#pragma once
// The entry of every database scan.

#include <memory>

#include "job/job.h"
#include "scan/requests.h"

namespace kestrune {

/// Completes the request's defaults, runs the MongoDB or the SQL scanner, and
/// ends the job with exactly one finish carrying the scanner's error, or none.
void scanDB(std::shared_ptr<Job> job, DBReq req);

}  // namespace kestrune
