/*
 * Returns paths fixed at compile time by two macros, and reads environment variables the tests
 * cannot do without.
 */
#include "support/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrune::testing {

std::string SourceDir() { return KS_SOURCE_DIR; }
std::string BinaryDir() { return KS_BINARY_DIR; }
std::string ExecutablePath() { return std::string(KS_BINARY_DIR) + "/kestrune"; }

std::string RequiredEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') {
    ADD_FAILURE() << "environment variable " << name
                  << " is not set: run the tests through scripts/test.sh, or source "
                     "build/test-servers.env after tests/servers/up.sh";
    // ADD_FAILURE records the failure without stopping the test, so the caller goes on with this
    // value.
    return "";
  }
  return v;
}

}  // namespace kestrune::testing
