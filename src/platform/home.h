#pragma once
// The user's home folder.

#include <string>

namespace kestrune {

/// The home (profile) folder of the user running the scanner: $HOME when set
/// and not empty, else the password database's entry (USERPROFILE on
/// Windows); "" when neither is known.
std::string HomeDir();

}  // namespace kestrune
