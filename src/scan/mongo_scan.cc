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
/// scanned once the cursor is closed, or skipped when the find fails.
void ScanCollection(Job& job, MongoConnection& conn, const std::string& database,
                    const std::string& name, int64_t rows, Options opts, const FindingSink& sink) {
  const std::string source = database + "." + name;
  Result<std::unique_ptr<MongoCursor>> cursor = conn.Find(database, name, rows);
  if (!cursor.Ok()) {
    job.skipped.fetch_add(1);
    return;
  }
  // A document that does not decode still uses up its number.
  bool more = cursor.Value()->HasDocument();
  for (int64_t number = 1; more && !job.Stopped(); ++number, more = cursor.Value()->Advance()) {
    ScanBsonDocument(cursor.Value()->Document(), source, "doc " + std::to_string(number), opts,
                     sink);
  }
  cursor.Value().reset();
  job.scanned.fetch_add(1);
}

}  // namespace

Status ScanMongo(Job& job, const DbReq& request, std::chrono::milliseconds readLimit) {
  DbReq req = request;
  ApplyDefaults(req);
  const MongoSettings settings{req.host, req.port, req.user, req.password};
  auto conn = MongoConnection::Create(settings, kConnectDeadline, readLimit);
  if (!conn.Ok()) return conn.ToStatus();
  if (Status st = conn.Value()->Ping(); !st.Ok()) {
    return Status::Error("connection failed: " + st.Message());
  }
  conn.Value()->EndConnectDeadline();

  Result<std::vector<std::string>> names = conn.Value()->ListCollections(req.database);
  if (!names.Ok()) return Status::Error("listing collections: " + names.Error());

  const FindingSink sink = SinkFor(job);
  const Options opts{req.cards, req.pii};
  for (const std::string& name : names.Value()) {
    if (job.Stopped()) break;
    ScanCollection(job, *conn.Value(), req.database, name, req.rows, opts, sink);
  }
  return OkStatus();
}

}  // namespace kestrune
