#pragma once
// The entry of every database scan.

#include "job/job.h"
#include "request/requests.h"
#include "util/status.h"

namespace kestrune {

/// Runs the MongoDB scanner for a "mongodb" request and the SQL scanner for
/// every other; returns its result.
Status ScanDb(Job& job, const DbReq& req);

}  // namespace kestrune
