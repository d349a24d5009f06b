#pragma once
// Files made by real producers for the tests that read inside files: each
// script under tests/fixtures/ writes its files into a folder, once per test
// process, with Python's own zip, tar and compression modules and the command
// line tools of the formats (7z, zstd, qpdf).

#include <string>
#include <string_view>

namespace kestrune::testing {

/// The folder the script tests/fixtures/<script> has filled (run on the first
/// call for that script; the folder lasts until the process ends). Fails the
/// current test and returns "" when the script fails.
std::string FixtureDir(std::string_view script);

/// The bytes of FixtureDir(script) + "/" + name; fails the current test and
/// returns "" when the file cannot be read.
std::string FixtureBytes(std::string_view script, std::string_view name);

}  // namespace kestrune::testing
