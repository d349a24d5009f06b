#pragma once
// The MongoDB client the scanner reads with: connect within a deadline, ping,
// list collections, read a bounded number of documents as raw BSON. Plain TCP
// only. The driver itself stays behind this header.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace kestrune {

/// Where to connect and how to log in; an empty user means no log-in.
struct MongoSettings {
  std::string host;
  int64_t port = 0;
  std::string user;
  std::string password;
};

/// The connection string for s: "mongodb://host:port" without a user;
/// otherwise the user and password percent-encoded (ASCII letters, digits and
/// "-._~" stay) before "@host:port" and "/?authSource=admin" after it.
std::string MongoUri(const MongoSettings& s);

/// Sets up the driver for the whole process and silences its log. Call once
/// at start-up, before any scan thread; later calls do nothing.
void InitMongoLibrary();

/// The documents of one find, read front to back. Must not outlive the
/// connection that made it; closed (and the server's cursor killed) by its
/// destructor.
class MongoCursor {
 public:
  ~MongoCursor();
  MongoCursor(const MongoCursor&) = delete;
  MongoCursor& operator=(const MongoCursor&) = delete;

  /// Whether a document is at hand.
  bool HasDocument() const;
  /// The document at hand as BSON bytes, its length prefix included; valid
  /// until the next Advance.
  std::string_view Document() const;
  /// Moves to the next document; false at the end or when reading failed.
  bool Advance();

 private:
  friend class MongoConnection;
  struct Impl;
  explicit MongoCursor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// One client, used by one thread.
class MongoConnection {
 public:
  /// Makes the client for s; nothing is sent yet. From now until
  /// EndConnectDeadline, every blocking connect, read and write ends by the
  /// connect deadline; after it, each read or write waits at most readLimit.
  /// Errors: "invalid host name" for a host that could add credentials,
  /// hosts, a database or options to the connection string (or holds a NUL
  /// byte), "TLS is not supported", else the driver's text unchanged.
  static Result<std::unique_ptr<MongoConnection>> Create(const MongoSettings& s,
                                                         std::chrono::milliseconds connectDeadline,
                                                         std::chrono::milliseconds readLimit);
  ~MongoConnection();
  MongoConnection(const MongoConnection&) = delete;
  MongoConnection& operator=(const MongoConnection&) = delete;

  /// Runs "ping" on the admin database: connects and logs in. The driver's
  /// error text.
  Status Ping();
  /// Ends the connect deadline.
  void EndConnectDeadline();
  /// The names of the database's collections, in the server's order;
  /// "invalid database name" for a name holding a NUL byte, else the driver's
  /// error text.
  Result<std::vector<std::string>> ListCollections(const std::string& database);
  /// Finds up to limit documents of database.collection and fetches the first.
  /// Fails, with the driver's text, only when the find itself failed and left
  /// no cursor open on the server; a cursor whose reading failed later simply
  /// has no more documents.
  Result<std::unique_ptr<MongoCursor>> Find(const std::string& database,
                                            const std::string& collection, int64_t limit);

 private:
  struct Impl;
  explicit MongoConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune
