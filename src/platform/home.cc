/*
 * Finds the home folder from the environment and, except on Windows, falls back to the password
 * database.
 */
#include "platform/home.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace kestrune {

std::string HomeDir() {
#ifdef _WIN32
  const char* profile = std::getenv("USERPROFILE");
  return profile != nullptr ? profile : "";
#else
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit, and 16384 bytes serve instead; an entry too long
  // for the buffer makes getpwuid_r fail.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return "";
  }
  return found->pw_dir;
#endif
}

}  // namespace kestrune
