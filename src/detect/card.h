#pragma once
// Card number recognition: brands by issuer prefix and length, and the card
// check that turns candidates in a line into "PAN" findings.

#include <string>
#include <string_view>

#include "detect/finding.h"

namespace kestrune {

/// The brand of the card number d (ASCII digits, no separators): the first of
/// twelve ordered prefix-and-length rules that applies, or an empty text when
/// none does. The result refers to static storage.
std::string_view BrandOf(std::string_view d);

/// d with every character that kNonDigitPattern matches removed.
std::string StripNonDigits(std::string_view d);

/// Hands a "PAN" finding to sink for each candidate in text that has 13 to 19
/// digits, a brand and a valid Luhn check digit, in the order the candidates
/// stand, marked testCard when the number is a well-known test card number.
/// text is the line as the patterns search it.
void CheckCards(std::string_view text, const std::string& source, const std::string& location,
                const FindingSink& sink);

}  // namespace kestrune
