#pragma once
// Scoped temporary directories for tests that build fixture trees.

#include <string>
#include <string_view>

namespace kestrune::testing {

/// A fresh directory under $TMPDIR (or /tmp), unique per instance, so tests can
/// run in parallel. Removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  /// path() + "/" + rel.
  std::string operator/(std::string_view rel) const;
  /// Writes content to rel (parent folders created); returns the full path.
  std::string Write(std::string_view rel, std::string_view content) const;
  /// Creates the folder rel and its parents; returns the full path.
  std::string MakeDir(std::string_view rel) const;

 private:
  std::string path_;
};

}  // namespace kestrune::testing
