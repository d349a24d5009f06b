/*
 * Gives a test a fresh folder under TMPDIR, or under /tmp when that is unset or empty, and removes
 * it with its contents on destruction. The helpers build paths below it, and creating things
 * throws on failure, while the destructor works through error codes.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kestrune::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestrune-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made unreadable are opened up again first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a folder only on the next increment, so the new mode is in place by
    // then. Links are left out because chmod would follow them to their target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  // A process that was just killed may have been writing here: try again.
  for (int i = 0; i < 3 && std::filesystem::exists(path_, ec); ++i) {
    std::filesystem::remove_all(path_, ec);
  }
}

// Plain joining keeps even a rel that starts with a slash below the folder.
std::string TempDir::operator/(std::string_view rel) const {
  return path_ + "/" + std::string(rel);
}

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
  const std::string full = *this / rel;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TempDir::MakeDir(std::string_view rel) const {
  const std::string full = *this / rel;
  std::filesystem::create_directories(full);
  return full;
}

}  // namespace kestrune::testing
