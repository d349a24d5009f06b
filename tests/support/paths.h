#pragma once
// Where the tests find the source tree, the build tree and the executable.

#include <string>

namespace kestrune::testing {

std::string SourceDir();
std::string BinaryDir();
/// The scanner executable built beside the tests.
std::string ExecutablePath();
/// The value of an environment variable that the test command sets; fails the
/// current test (and returns "") when it is missing.
std::string RequiredEnv(const char* name);

}  // namespace kestrune::testing
