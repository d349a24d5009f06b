#pragma once
// Process-wide set-up of the platform, done once at start-up before any
// request is served or any scan thread starts.

namespace kestrune {

/// Prepares the process: a client that goes away while its reply is written
/// must not end the process (the write fails instead). Call once, first thing
/// in main.
void InitProcess();

}  // namespace kestrune
