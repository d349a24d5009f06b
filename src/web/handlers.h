#pragma once
// The seven endpoints, transport-free: each takes what it needs of the request
// and returns the Reply that the HTTP layer writes.

#include <string_view>

#include "job/job.h"
#include "web/api.h"

namespace kestrune {

/// "/": the page for the path "/" exactly, the standard not-found reply otherwise.
Reply HandlePage(std::string_view path);
Reply HandleScanFs(JobRegistry& jobs, std::string_view body);
Reply HandleScanDb(JobRegistry& jobs, std::string_view body);
Reply HandleScanSsh(JobRegistry& jobs, std::string_view body);
Reply HandleProgress(JobRegistry& jobs);
Reply HandleResults(JobRegistry& jobs);
Reply HandleStop(JobRegistry& jobs);

}  // namespace kestrune
