#include "scan/mongo_scan.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "detect/scanner.h"
#include "scan/mongo_client.h"
#include "scan/mongo_handles.h"
#include "scan/value_text.h"

namespace kestrune {
namespace {

constexpr std::chrono::seconds kConnectDeadline{10};
constexpr uint32_t kMinTextBytes = 3;
constexpr std::size_t kMinNumberChars = 10;
// Servers store documents nested at most a few hundred levels deep; one
// nested deeper is treated as undecodable rather than walked.
constexpr std::size_t kMaxDepth = 1000;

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

/// What every finding of one document shares.
struct DocContext {
  const std::string& source;
  const std::string& location;  // "doc N"
  Options opts;
  const FindingSink& sink;
};

void scanValue(const DocContext& doc, const std::string& path, std::string_view text) {
  ScanLine(text, doc.source, doc.location + " \u00b7 " + path, doc.opts, doc.sink);
}

void scanNumber(const DocContext& doc, const std::string& path, const std::string& text) {
  if (text.size() >= kMinNumberChars) scanValue(doc, path, text);
}

void walkFields(const DocContext& doc, std::string& path, const bson_iter_t& fields);

/// Scans one value found at path: strings of 3 bytes or more; int32, int64
/// and double by their valueText when it has 10 characters or more; embedded
/// documents field by field; arrays element by element under the array's own
/// path. Every other type is passed over. path is restored before returning.
void walkBson(const DocContext& doc, std::string& path, const bson_iter_t& value) {
  bson_iter_t child;
  switch (bson_iter_type(&value)) {
    case BSON_TYPE_UTF8: {
      uint32_t len = 0;
      const char* s = bson_iter_utf8(&value, &len);
      if (len >= kMinTextBytes) scanValue(doc, path, std::string_view(s, len));
      break;
    }
    case BSON_TYPE_INT32:
      scanNumber(doc, path, valueText(int64_t{bson_iter_int32(&value)}));
      break;
    case BSON_TYPE_INT64:
      scanNumber(doc, path, valueText(int64_t{bson_iter_int64(&value)}));
      break;
    case BSON_TYPE_DOUBLE:
      scanNumber(doc, path, valueText(bson_iter_double(&value)));
      break;
    case BSON_TYPE_DOCUMENT:
      if (bson_iter_recurse(&value, &child)) walkFields(doc, path, child);
      break;
    case BSON_TYPE_ARRAY:
      if (bson_iter_recurse(&value, &child)) {
        while (bson_iter_next(&child)) walkBson(doc, path, child);
      }
      break;
    default:
      break;
  }
}

/// Walks the fields of a document, each under path "." name (the bare name at
/// the top). Like a decoded map, a document keeps only the last value of a
/// repeated field name.
void walkFields(const DocContext& doc, std::string& path, const bson_iter_t& fields) {
  std::unordered_map<std::string_view, int> last;
  bson_iter_t it = fields;
  for (int i = 0; bson_iter_next(&it); ++i) last[bson_iter_key(&it)] = i;
  const std::size_t mark = path.size();
  it = fields;
  for (int i = 0; bson_iter_next(&it); ++i) {
    const char* key = bson_iter_key(&it);
    if (last[key] != i) continue;
    if (mark > 0) path += '.';
    path += key;
    walkBson(doc, path, it);
    path.resize(mark);
  }
}

/// Whether a document decodes: sound BSON all the way down and nested at most
/// kMaxDepth levels. Checked without recursion, so that no document a server
/// sends can exhaust the stack here or in the walk.
bool decodable(const bson_t* doc) {
  // A struct, so that the container sees the iterator's alignment.
  struct Level {
    bson_iter_t it;
  };
  std::vector<Level> open(1);
  if (!bson_iter_init(&open[0].it, doc)) return false;
  while (!open.empty()) {
    bson_iter_t& it = open.back().it;
    if (!bson_iter_next(&it)) {
      if (it.err_off != 0) return false;  // corrupt, not the end
      open.pop_back();
      continue;
    }
    const bson_type_t type = bson_iter_type(&it);
    if (type == BSON_TYPE_DOCUMENT || type == BSON_TYPE_ARRAY) {
      Level child;
      if (open.size() >= kMaxDepth || !bson_iter_recurse(&it, &child.it)) return false;
      open.push_back(child);
    }
  }
  return true;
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
    bson_iter_t fields;
    if (!decodable(current) || !bson_iter_init(&fields, current)) continue;
    const std::string location = "doc " + std::to_string(number);
    std::string path;
    walkFields(DocContext{source, location, opts, sink}, path, fields);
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

std::optional<std::string> scanMongo(const std::shared_ptr<Job>& job, const DBReq& req) {
  InitMongoLibrary();
  if (!plainHost(req.Host)) return "invalid host name";
  auto client = mongo::DeadlineClient::Create(mongoURI(req), kConnectDeadline);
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
