#pragma once
// Reading local files: their size and their whole content.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

/// The size in bytes of what path names, links followed; none when it cannot
/// be examined (a path holding a NUL byte included).
std::optional<int64_t> FileSize(const std::string& path);

/// The whole content of the regular file at path; none when it cannot be
/// opened or read, is not a regular file (it may have been swapped since it
/// was examined), or turns out longer than limit bytes. Opening never waits
/// (a FIFO has no writer to wait for). Memory for the content may run out:
/// std::bad_alloc then escapes.
std::optional<std::string> ReadWholeFile(const std::string& path, int64_t limit);

}  // namespace kestrune
