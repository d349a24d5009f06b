/*
 * Holds the directory names, size limit, binary test and error text that folder scans share.
 */
#include "scan/file_rules.h"

#include <limits>

#include "request/requests.h"

namespace kestrune {

const std::set<std::string, std::less<>> kSkipDirs = {
    ".git", "node_modules", ".svn", "__pycache__", "proc", "sys", "dev", ".Trash",
};

int64_t SizeLimitBytes(int64_t maxMb) {
  const int64_t mb = maxMb > 0 ? maxMb : kDefaultMaxMb;
  // Checked before the shift, which would overflow: the largest mb let through is 2^43 - 1.
  if (mb > (std::numeric_limits<int64_t>::max() >> 20)) return std::numeric_limits<int64_t>::max();
  return mb << 20;
}

bool LooksBinary(std::string_view content) {
  constexpr std::size_t kBinaryProbe = 512;
  // substr stops at the end of shorter content, so empty content is not binary.
  return content.substr(0, kBinaryProbe).find('\0') != std::string_view::npos;
}

std::string RootError(std::string_view root, std::string_view cause) {
  std::string text = "cannot read folder \"";
  text += root;
  text += "\": ";
  text += cause;
  return text;
}

}  // namespace kestrune
