#pragma once
// The request records of the three kinds of scan. Plain records: every field
// starts at zero; integers are 64-bit signed.

#include <cstdint>
#include <string>

#include "detect/finding.h"

namespace kestrune {

/// A folder scan on the local file system.
struct FSReq {
  std::string Path;
  int64_t MaxMB = 0;
  bool Cards = false;
  bool PII = false;
};

/// A database scan: "postgres", "mysql", "sqlserver" or "mongodb".
struct DBReq {
  std::string Engine;
  std::string Host;
  int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string Database;
  int64_t Rows = 0;
  bool Cards = false;
  bool PII = false;

  /// Rows outside 1..5000 become 200; a port of 0 becomes the engine's default
  /// port (it stays 0 for an unknown engine).
  void defaults();
};

/// A remote folder scan over SSH/SFTP.
struct SSHReq {
  std::string Host;
  int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string Path;
  int64_t MaxMB = 0;
  bool Cards = false;
  bool PII = false;
};

}  // namespace kestrune
