#pragma once
// The MongoDB scanner.

#include <memory>
#include <optional>
#include <string>

#include "job/job.h"
#include "scan/requests.h"

namespace kestrune {

/// Sets up the MongoDB driver for the whole process and silences its log.
/// Call once at start-up, before any scan thread; later calls do nothing.
void InitMongoLibrary();

/// Scans one MongoDB database for the job (req after defaults): lists its
/// collections, reads up to req.Rows documents of each and scans every text
/// field of 3 bytes or more and every number whose text has 10 characters or
/// more, with the source "database.collection" and the location
/// "doc N · dotted.path". Raises Scanned per collection read and Skipped per
/// failed find; stops between documents when the job is stopped. Returns the
/// error that ends the scan, or none; the caller finishes the job.
std::optional<std::string> scanMongo(const std::shared_ptr<Job>& job, const DBReq& req);

/// The connection string for req: "mongodb://host:port" without a user;
/// otherwise the user and password percent-encoded before "@host:port" and
/// "/?authSource=admin" after it.
std::string mongoURI(const DBReq& req);

}  // namespace kestrune
