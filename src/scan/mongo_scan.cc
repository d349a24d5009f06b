#include "scan/mongo_scan.h"

#include <cstdint>
#include <memory>
#include <string>

#include "clients/mongo/mongo_client.h"
#include "scan/mongo_document.h"

namespace kestrune {
namespace {

constexpr std::chrono::seconds kConnectDeadline{10};

/// Reads up to rows documents of one collection and scans them. Raises
/// Scanned once the cursor is closed, or Skipped when the find fails.
void scanCollection(Job& job, MongoConnection& conn, const std::string& database,
                    const std::string& name, int64_t rows, Options opts, const FindingSink& sink) {
  const std::string source = database + "." + name;
  Result<std::unique_ptr<MongoCursor>> cursor = conn.Find(database, name, rows);
  if (!cursor.ok()) {
    job.Skipped.fetch_add(1);
    return;
  }
  // A document that does not decode still uses up its number.
  bool more = cursor.value()->HasDocument();
  for (int64_t number = 1; more && !job.stopped(); ++number, more = cursor.value()->Advance()) {
    ScanBsonDocument(cursor.value()->Document(), source, "doc " + std::to_string(number), opts,
                     sink);
  }
  cursor.value().reset();
  job.Scanned.fetch_add(1);
}

}  // namespace

Status ScanMongo(Job& job, const DbReq& request, std::chrono::milliseconds readLimit) {
  DbReq req = request;
  ApplyDefaults(req);
  const MongoSettings settings{req.Host, req.Port, req.User, req.Password};
  auto conn = MongoConnection::Create(settings, kConnectDeadline, readLimit);
  if (!conn.ok()) return conn.ToStatus();
  if (Status st = conn.value()->Ping(); !st.ok()) {
    return Status::Error("connection failed: " + st.message());
  }
  conn.value()->EndConnectDeadline();

  Result<std::vector<std::string>> names = conn.value()->ListCollections(req.Database);
  if (!names.ok()) return Status::Error("listing collections: " + names.error());

  const FindingSink sink = SinkFor(job);
  const Options opts{req.Cards, req.Pii};
  for (const std::string& name : names.value()) {
    if (job.stopped()) break;
    scanCollection(job, *conn.value(), req.Database, name, req.Rows, opts, sink);
  }
  return OkStatus();
}

}  // namespace kestrune
