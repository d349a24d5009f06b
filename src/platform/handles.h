#pragma once
// What the process does with its sockets and descriptors as a whole.

#include <cstddef>
#include <cstdint>

namespace kestrune {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

/// Keeps the socket out of every child process (the browser opener among
/// them), so that none holds the listener or a connection open.
void KeepFromChildren(NativeSocket socket);

/// Raises the process's limit on open descriptors as far as it may go and
/// returns the limit now in force.
std::size_t RaiseOpenFileLimit();

}  // namespace kestrune
