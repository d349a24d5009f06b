#pragma once
// The MongoDB scanner.

#include <chrono>

#include "job/job.h"
#include "request/requests.h"
#include "util/status.h"

namespace kestrune {

/// How long one read from the server may take once connected.
inline constexpr std::chrono::milliseconds kMongoReadLimit = std::chrono::seconds(30);

/// Scans one MongoDB database for the job: lists its collections, reads up to
/// req.Rows documents of each and scans every text field of 3 bytes or more
/// and every number whose text has 10 characters or more, with the source
/// "database.collection" and the location "doc N · dotted.path". Raises
/// scanned per collection read and skipped per failed find; stops between
/// documents when the job is stopped. After the ping, a server that stops
/// answering ends each read after readLimit. Returns the error that ends the
/// scan, or ok (also when stopped).
Status ScanMongo(Job& job, const DbReq& req, std::chrono::milliseconds readLimit = kMongoReadLimit);

}  // namespace kestrune
