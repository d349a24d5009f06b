#pragma once
// ValueText: the text form of a database value that is not text.

#include <cstdint>
#include <string>

#include "clients/sql/sql_value.h"

namespace kestrune {

/// Decimal digits, a leading "-" when negative, no grouping.
std::string ValueText(int64_t v);
std::string ValueText(uint64_t v);
/// The shortest decimal that reads back as the same value at the value's own
/// width; exponent form (at least two exponent digits) when the decimal
/// exponent is below -4 or 6 or more; "+Inf", "-Inf", "NaN", "-0".
std::string ValueText(double v);
std::string ValueText(float v);
/// "true" or "false".
std::string ValueText(bool v);
/// "2006-01-02 15:04:05.999999999 -0700 MST": the fraction only when not
/// zero, without trailing zeros; the zone's abbreviation, or the offset again
/// when it has none.
std::string ValueText(const DateTime& v);

}  // namespace kestrune
