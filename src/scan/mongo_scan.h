#pragma once
// The MongoDB scanner.

#include <memory>
#include <optional>
#include <string>

#include "job/job.h"
#include "scan/requests.h"

namespace kestrune {

/// Scans one MongoDB database for the job (req after defaults). Returns the
/// error that ends the scan, or none; the caller finishes the job.
std::optional<std::string> scanMongo(const std::shared_ptr<Job>& job, const DBReq& req);

}  // namespace kestrune
