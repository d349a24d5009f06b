#pragma once
// The rules both folder scanners, local and remote, apply to what they walk.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace kestrune {

/// Directory names that both folder walks leave out, matched byte for byte
/// against one path element. Filled before main runs; read-only after.
extern const std::set<std::string, std::less<>> kSkipDirs;

/// The per-file size limit in bytes: maxMB MiB, kDefaultMaxMB MiB when
/// maxMB <= 0, and the largest int64 when the product would not fit.
int64_t SizeLimitBytes(int64_t maxMb);

/// Whether a file's content counts as binary: a zero byte among its first 512
/// bytes.
bool LooksBinary(std::string_view content);

/// The error that ends a folder scan whose root could not be examined or
/// listed: cannot read folder "ROOT": CAUSE.
std::string RootError(std::string_view root, std::string_view cause);

}  // namespace kestrune
