#pragma once
// valueText: the text form of a database value that is not text.

#include <cstdint>
#include <string>

namespace kestrune {

/// Decimal digits, a leading "-" when negative, no grouping.
std::string valueText(int64_t v);
std::string valueText(uint64_t v);
/// The shortest decimal that reads back as the same value at the value's own
/// width; exponent form (at least two exponent digits) when the decimal
/// exponent is below -4 or 6 or more; "+Inf", "-Inf", "NaN", "-0".
std::string valueText(double v);
std::string valueText(float v);
/// "true" or "false".
std::string valueText(bool v);

}  // namespace kestrune
