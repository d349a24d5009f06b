/*
 * Pins the exact text ValueText gives for integers, booleans, doubles and floats, including the
 * limits of each range and the special floating-point values.
 */
#include "scan/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune {
namespace {

TEST(ValueTextTest, Integers) {
  EXPECT_EQ(ValueText(int64_t{0}), "0");
  EXPECT_EQ(ValueText(int64_t{-42}), "-42");
  EXPECT_EQ(ValueText(int64_t{4111111111111111}), "4111111111111111");
  // The magnitude of this minimum is one above the int64_t maximum, so it cannot be negated within
  // the type.
  EXPECT_EQ(ValueText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(ValueText(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(ValueText(true), "true");
  EXPECT_EQ(ValueText(false), "false");
}

TEST(ValueTextTest, Doubles) {
  // Fixed notation holds from 0.0001 up to 999999; 0.00001 and 1e6 already take an exponent,
  // written with at least two digits. The float 1.1f widened to double shows the digits of its
  // rounding error.
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {123456, "123456"},
      {1234567, "1.234567e+06"},
      {1e6, "1e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0, "0"},
      {-0.0, "-0"},
      {4111111111111111, "4.111111111111111e+15"},
      {9876543210, "9.87654321e+09"},
      {1e100, "1e+100"},
      {1.5e-300, "1.5e-300"},
      {100, "100"},
      {999999, "999999"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {static_cast<double>(1.1f), "1.100000023841858"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueText(c.v), c.want) << c.want;
}

TEST(ValueTextTest, FloatsAtTheirOwnWidth) {
  // The same value widened to double gives 1.100000023841858, so a float must be formatted without
  // widening it first.
  EXPECT_EQ(ValueText(1.1f), "1.1");
  EXPECT_EQ(ValueText(16777216.0f), "1.6777216e+07");
  EXPECT_EQ(ValueText(3.4028235e38f), "3.4028235e+38");
  EXPECT_EQ(ValueText(-0.0f), "-0");
}

}  // namespace
}  // namespace kestrune
