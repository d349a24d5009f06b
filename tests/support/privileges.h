#pragma once
// Lets a test running as root meet permission errors on the local disk.

namespace kestrune::testing {

/// While alive, the calling thread (and threads it starts) lose the
/// capabilities that let root read or list anything whatever its mode, so a
/// file or folder with mode 0 cannot be opened. Restored on destruction.
/// A no-op for a user without those capabilities.
class ScopedNoFileAccessOverride {
 public:
  ScopedNoFileAccessOverride();
  ~ScopedNoFileAccessOverride();
  ScopedNoFileAccessOverride(const ScopedNoFileAccessOverride&) = delete;
  ScopedNoFileAccessOverride& operator=(const ScopedNoFileAccessOverride&) = delete;

 private:
  bool changed_ = false;
  unsigned saved_[2] = {0, 0};  // effective sets, words 0 and 1
};

}  // namespace kestrune::testing
