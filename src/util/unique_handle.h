#pragma once
// One owner for every C handle and descriptor: a pointer from a C library, a
// file descriptor, a directory stream. Move-only; the handle is closed exactly
// once, by the owner that holds it last.

#include <utility>

namespace kestrune {

/// Owns a handle of type T that Close releases; kInvalid means "holds none".
/// Close is any function that takes the handle (its result is ignored).
template <class T, auto Close, T KInvalid = T{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  T Get() const { return handle_; }
  explicit operator bool() const { return handle_ != KInvalid; }

  /// Closes the handle held (if any) and holds `handle` instead.
  void Reset(T handle = KInvalid) {
    const T old = std::exchange(handle_, handle);
    if (old != KInvalid) Close(old);
  }
  /// Gives the handle up without closing it.
  T Release() { return std::exchange(handle_, KInvalid); }

 private:
  T handle_ = KInvalid;
};

}  // namespace kestrune
