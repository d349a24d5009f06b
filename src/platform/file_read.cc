#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/unique_handle.h"

namespace kestrune {
namespace {

using FdHandle = UniqueHandle<int, close, -1>;

}  // namespace

std::optional<int64_t> FileSize(const std::string& path) {
  struct stat st;
  // The system call takes a C string: a NUL byte would silently cut the path.
  if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

std::optional<std::string> ReadWholeFile(const std::string& path, int64_t limit) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // O_NONBLOCK: opening a FIFO must never wait for a writer.
  const FdHandle fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const uint64_t cap = static_cast<uint64_t>(limit);
  // One byte more than expected, so that the end of the file is seen at once.
  uint64_t size =
      std::min<uint64_t>(static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)), cap) + 1;
  std::string data(size, '\0');
  uint64_t len = 0;
  for (;;) {
    if (len == data.size()) {
      if (len > cap) return std::nullopt;
      data.resize(std::min<uint64_t>(data.size() * 2, cap + 1));
    }
    const ssize_t n = read(fd.Get(), data.data() + len, data.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    len += static_cast<uint64_t>(n);
  }
  if (len > cap) return std::nullopt;
  data.resize(len);
  return data;
}

}  // namespace kestrune
