#include "clients/mongo/mongo_client.h"

#include <mutex>
#include <utility>

#include "clients/mongo/deadline_client.h"
#include "clients/mongo/mongo_handles.h"
#include "util/percent_encode.h"
#include "util/settings_check.h"

namespace kestrune {
namespace {

void QuietLog(mongoc_log_level_t, const char*, const char*, void*) {}

#if defined(__ELF__)
// The driver may set itself up (and log, for example when it falls back from
// shared memory for its counters) from its own start-up code, before main
// runs. Functions in the executable's pre-initialisation array run before any
// library's start-up code, so the quiet handler is in place by then.
void QuietLogFromTheStart() { mongoc_log_set_handler(QuietLog, nullptr); }
[[gnu::section(".preinit_array"),
  gnu::used]] void (*kQuietLogFromTheStart)() = QuietLogFromTheStart;
#endif

}  // namespace

std::string MongoUri(const MongoSettings& s) {
  const std::string address = s.host + ":" + std::to_string(s.port);
  if (s.user.empty()) return "mongodb://" + address;
  constexpr std::string_view kUnreserved = "-._~";
  return "mongodb://" + PercentEncode(s.user, kUnreserved) + ":" +
         PercentEncode(s.password, kUnreserved) + "@" + address + "/?authSource=admin";
}

void InitMongoLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The handler goes first: mongoc_init itself may log, and the console
    // must stay quiet after start-up.
    mongoc_log_set_handler(QuietLog, nullptr);
    mongoc_init();
  });
}

struct MongoCursor::Impl {
  // The collection first, so that it is destroyed after the cursor.
  MongoCollectionHandle collection;
  MongoCursorHandle cursor;
  const bson_t* current = nullptr;
};

MongoCursor::MongoCursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MongoCursor::~MongoCursor() = default;

bool MongoCursor::HasDocument() const { return impl_->current != nullptr; }

std::string_view MongoCursor::Document() const {
  return std::string_view(reinterpret_cast<const char*>(bson_get_data(impl_->current)),
                          impl_->current->len);
}

bool MongoCursor::Advance() {
  if (!mongoc_cursor_next(impl_->cursor.Get(), &impl_->current)) impl_->current = nullptr;
  return impl_->current != nullptr;
}

struct MongoConnection::Impl {
  std::unique_ptr<DeadlineClient> client;
};

MongoConnection::MongoConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MongoConnection::~MongoConnection() = default;

Result<std::unique_ptr<MongoConnection>> MongoConnection::Create(
    const MongoSettings& s, std::chrono::milliseconds connectDeadline,
    std::chrono::milliseconds readLimit) {
  InitMongoLibrary();
  // The host goes into the connection string as it is.
  if (!IsPlainHost(s.host)) return Status::Error("invalid host name");
  Result<std::unique_ptr<DeadlineClient>> client =
      DeadlineClient::Create(MongoUri(s), connectDeadline, readLimit);
  if (!client.Ok()) return client.ToStatus();
  auto impl = std::make_unique<Impl>();
  impl->client = std::move(client).Value();
  return std::unique_ptr<MongoConnection>(new MongoConnection(std::move(impl)));
}

Status MongoConnection::Ping() {
  BsonDocument ping;
  BSON_APPEND_INT32(ping.Get(), "ping", 1);
  bson_error_t error{};
  if (!mongoc_client_command_simple(impl_->client->Get(), "admin", ping.Get(), nullptr, nullptr,
                                    &error)) {
    return Status::Error(error.message);
  }
  return OkStatus();
}

void MongoConnection::EndConnectDeadline() { impl_->client->Release(); }

Result<std::vector<std::string>> MongoConnection::ListCollections(const std::string& database) {
  if (database.find('\0') != std::string::npos) return Status::Error("invalid database name");
  const MongoDatabaseHandle db(mongoc_client_get_database(impl_->client->Get(), database.c_str()));
  BsonDocument options;
  BsonDocument noFilter;
  BSON_APPEND_DOCUMENT(options.Get(), "filter", noFilter.Get());
  bson_error_t error{};
  const MongoNamesHandle names(
      mongoc_database_get_collection_names_with_opts(db.Get(), options.Get(), &error));
  if (!names) return Status::Error(error.message);
  std::vector<std::string> out;
  for (char** name = names.Get(); *name != nullptr; ++name) out.emplace_back(*name);
  return out;
}

Result<std::unique_ptr<MongoCursor>> MongoConnection::Find(const std::string& database,
                                                           const std::string& collection,
                                                           int64_t limit) {
  const MongoDatabaseHandle db(mongoc_client_get_database(impl_->client->Get(), database.c_str()));
  auto impl = std::make_unique<MongoCursor::Impl>();
  impl->collection.Reset(mongoc_database_get_collection(db.Get(), collection.c_str()));
  BsonDocument filter;
  BsonDocument options;
  BSON_APPEND_INT64(options.Get(), "limit", limit);
  impl->cursor.Reset(mongoc_collection_find_with_opts(impl->collection.Get(), filter.Get(),
                                                      options.Get(), nullptr));
  std::unique_ptr<MongoCursor> cursor(new MongoCursor(std::move(impl)));
  // The driver sends the find with the first advance; an error there that
  // left no cursor open on the server is the find failing.
  bson_error_t error{};
  if (!cursor->Advance() && mongoc_cursor_error(cursor->impl_->cursor.Get(), &error) &&
      mongoc_cursor_get_id(cursor->impl_->cursor.Get()) == 0) {
    return Status::Error(error.message);
  }
  return cursor;
}

}  // namespace kestrune
