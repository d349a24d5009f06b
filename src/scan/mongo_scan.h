#pragma once
// The MongoDB scanner.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "job/job.h"
#include "scan/requests.h"

namespace kestrune {

/// How long one read from the server may take once connected.
inline constexpr std::chrono::milliseconds kMongoReadLimit = std::chrono::seconds(30);

/// Sets up the MongoDB driver for the whole process and silences its log.
/// Call once at start-up, before any scan thread; later calls do nothing.
void InitMongoLibrary();

/// Scans one MongoDB database for the job (req after defaults): lists its
/// collections, reads up to req.Rows documents of each and scans every text
/// field of 3 bytes or more and every number whose text has 10 characters or
/// more, with the source "database.collection" and the location
/// "doc N · dotted.path". Raises Scanned per collection read and Skipped per
/// failed find; stops between documents when the job is stopped. After the
/// ping, a server that stops answering ends each read after readLimit. Returns
/// the error that ends the scan, or none; the caller finishes the job.
std::optional<std::string> scanMongo(const std::shared_ptr<Job>& job, const DBReq& req,
                                     std::chrono::milliseconds readLimit = kMongoReadLimit);

/// The connection string for req: "mongodb://host:port" without a user;
/// otherwise the user and password percent-encoded before "@host:port" and
/// "/?authSource=admin" after it.
std::string mongoURI(const DBReq& req);

}  // namespace kestrune
