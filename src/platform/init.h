#pragma once
// Process-wide set-up, done once at start-up before any request is served or
// any scan thread starts.

namespace kestrune {

/// Prepares the process: signal dispositions and the one-time initialisation
/// of client libraries that need it. Call once, first thing in main.
void InitProcess();

}  // namespace kestrune
