#pragma once
// The values that a SQL client hands back for one column of one row.

#include <cstdint>
#include <string>
#include <variant>

namespace kestrune {

/// A calendar date and wall-clock time in a zone given by its offset east of
/// UTC and, when it has one, its abbreviation.
struct DateTime {
  int year = 1;
  int month = 1;  ///< 1 to 12
  int day = 1;    ///< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanos = 0;          ///< 0 to 999,999,999
  int offsetSeconds = 0;  ///< east of UTC
  std::string zone;       ///< abbreviation such as "UTC"; empty when the zone has none

  bool operator==(const DateTime&) const = default;
};

/// SQL NULL.
struct SqlNull {
  bool operator==(const SqlNull&) const = default;
};

/// A byte string (binary column); its bytes are kept exactly, NUL bytes included.
struct SqlBytes {
  std::string bytes;
  bool operator==(const SqlBytes&) const = default;
};

/// One column value. A std::string alternative is a text string.
using SqlValue =
    std::variant<SqlNull, SqlBytes, std::string, int64_t, uint64_t, double, float, bool, DateTime>;

}  // namespace kestrune
