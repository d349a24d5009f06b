#pragma once
// The two check-digit schemes the detectors validate with. Both are meant for
// texts of ASCII digits and reject any other text.

#include <string_view>

namespace kestrune {

/// The Luhn (mod 10) check of card numbers: from the right, every second digit
/// is doubled (less 9 when above 9); the sum must be a multiple of 10.
bool LuhnValid(std::string_view digits);

/// The Verhoeff check of Aadhaar numbers, with the standard multiplication
/// table of the dihedral group D5 and the standard position permutation table;
/// the digits are taken from the rightmost (position 0) leftwards.
bool VerhoeffValid(std::string_view digits);

}  // namespace kestrune
