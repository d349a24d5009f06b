#include "scan/mongo_scan.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "scan/mongo_client.h"
#include "scan/mongo_document.h"
#include "scan/mongo_handles.h"

namespace kestrune {
namespace {

constexpr std::chrono::seconds kConnectDeadline{10};

void quietLog(mongoc_log_level_t, const char*, const char*, void*) {}

#if defined(__ELF__)
// The client library may set itself up (and log, for example when it falls
// back from shared memory for its counters) from its own start-up code, before
// main runs. Functions in the executable's pre-initialisation array run before
// any library's start-up code, so the quiet handler is in place by then.
void quietLogFromTheStart() { mongoc_log_set_handler(quietLog, nullptr); }
[[gnu::section(".preinit_array"),
  gnu::used]] void (*kQuietLogFromTheStart)() = quietLogFromTheStart;
#endif

/// Percent-encodes the user information of a URL: ASCII letters, digits and
/// "-._~" stay, every other byte becomes %XX (upper-case hexadecimal).
std::string escapeUserInfo(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

/// The host goes into the connection string as it is: it must not be able to
/// add credentials, further hosts, a database or options.
bool plainHost(std::string_view host) {
  return host.find_first_of(std::string_view("/?@,\0", 5)) == std::string_view::npos;
}

/// Reads up to rows documents of one collection and scans them. Raises
/// Scanned once the cursor is closed, or Skipped when the find fails.
void scanCollection(Job& job, mongoc_database_t* db, const std::string& db_name, const char* name,
                    int64_t rows, Options opts, const FindingSink& sink) {
  const std::string source = db_name + "." + name;
  mongo::Collection coll(mongoc_database_get_collection(db, name));
  mongo::Bson filter;
  mongo::Bson find_opts;
  BSON_APPEND_INT64(find_opts.get(), "limit", rows);
  mongo::Cursor cursor(
      mongoc_collection_find_with_opts(coll.get(), filter.get(), find_opts.get(), nullptr));

  const bson_t* current = nullptr;
  bool advanced = mongoc_cursor_next(cursor.get(), &current);
  bson_error_t error{};
  // The driver sends the find with the first advance; an error there that
  // left no cursor open on the server is the find failing.
  if (!advanced && mongoc_cursor_error(cursor.get(), &error) &&
      mongoc_cursor_get_id(cursor.get()) == 0) {
    job.Skipped.fetch_add(1);
    return;
  }
  // A document that does not decode still uses up its number.
  for (int64_t number = 1; advanced && !job.stopped();
       ++number, advanced = mongoc_cursor_next(cursor.get(), &current)) {
    const std::string_view bytes(reinterpret_cast<const char*>(bson_get_data(current)),
                                 current->len);
    scanBsonDocument(bytes, source, "doc " + std::to_string(number), opts, sink);
  }
  cursor.reset();
  job.Scanned.fetch_add(1);
}

}  // namespace

void InitMongoLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The handler goes first: mongoc_init itself may log (for example when it
    // falls back from shared memory for its counters), and the console must
    // stay quiet after start-up.
    mongoc_log_set_handler(quietLog, nullptr);
    mongoc_init();
  });
}

std::string mongoURI(const DBReq& req) {
  const std::string address = req.Host + ":" + std::to_string(req.Port);
  if (req.User.empty()) return "mongodb://" + address;
  return "mongodb://" + escapeUserInfo(req.User) + ":" + escapeUserInfo(req.Password) + "@" +
         address + "/?authSource=admin";
}

std::optional<std::string> scanMongo(const std::shared_ptr<Job>& job, const DBReq& req,
                                     std::chrono::milliseconds readLimit) {
  InitMongoLibrary();
  if (!plainHost(req.Host)) return "invalid host name";
  auto client = mongo::DeadlineClient::Create(mongoURI(req), kConnectDeadline, readLimit);
  if (!client.ok()) return client.error();

  mongo::Bson ping;
  BSON_APPEND_INT32(ping.get(), "ping", 1);
  bson_error_t error{};
  if (!mongoc_client_command_simple(client.value()->get(), "admin", ping.get(), nullptr, nullptr,
                                    &error)) {
    return "connection failed: " + std::string(error.message);
  }
  client.value()->release();

  if (req.Database.find('\0') != std::string::npos) {
    return "listing collections: invalid database name";
  }
  mongo::Database db(mongoc_client_get_database(client.value()->get(), req.Database.c_str()));
  mongo::Bson list_opts;
  mongo::Bson no_filter;
  BSON_APPEND_DOCUMENT(list_opts.get(), "filter", no_filter.get());
  mongo::Names names(
      mongoc_database_get_collection_names_with_opts(db.get(), list_opts.get(), &error));
  if (!names) return "listing collections: " + std::string(error.message);

  const FindingSink sink = SinkFor(job);
  const Options opts{req.Cards, req.PII};
  for (char** name = names.get(); *name != nullptr; ++name) {
    if (job->stopped()) break;
    scanCollection(*job, db.get(), req.Database, *name, req.Rows, opts, sink);
  }
  return std::nullopt;
}

}  // namespace kestrune
