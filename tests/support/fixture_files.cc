/*
 * Runs a Python fixture script at most once successfully per process and hands out its folder from
 * a map keyed by script name. FixtureBytes goes through FixtureDir, so reading a file runs its
 * script when needed.
 */
#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "support/paths.h"
#include "support/temp_dir.h"

namespace kestrune::testing {

std::string FixtureDir(std::string_view script) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<TempDir>, std::less<>> made;
  // Held while the script runs, so a second caller waits for the folder instead of running it
  // again.
  const std::lock_guard<std::mutex> lock(mu);
  const auto found = made.find(script);
  if (found != made.end()) return found->second->Path();
  auto dir = std::make_unique<TempDir>();
  const std::string command = "python3 '" + SourceDir() + "/tests/fixtures/" + std::string(script) +
                              "' '" + dir->Path() + "'";
  // A failure is not stored, so the next call tries again.
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "fixture script failed: " << command;
    return "";
  }
  // Copied first, because dir is null after the move.
  const std::string path = dir->Path();
  made.emplace(std::string(script), std::move(dir));
  return path;
}

std::string FixtureBytes(std::string_view script, std::string_view name) {
  const std::string dir = FixtureDir(script);
  if (dir.empty()) return "";
  std::ifstream in(dir + "/" + std::string(name), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "no fixture " << name << " from " << script;
    return "";
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace kestrune::testing
