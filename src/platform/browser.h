#pragma once
// Opening the user's default browser.

#include <string>

namespace kestrune {

/// Starts the system's opener for url ("xdg-open" on Linux, "open" on macOS,
/// "rundll32 url.dll,FileProtocolHandler" on Windows), never through a shell,
/// with no console input or output, and waits for the opener to exit so no
/// zombie stays. A failure is ignored: the user can open the address by hand.
void OpenBrowser(const std::string& url);

}  // namespace kestrune
