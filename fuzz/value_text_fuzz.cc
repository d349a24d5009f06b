// ValueText on arbitrary values. Integers read back as themselves in plain
// decimal. Floating-point texts read back as the same value at the value's own
// width, with no more significant digits than the shortest correctly rounded
// decimal that does, in the exponent form exactly when the exponent is below
// -4 or 6 or more. Date-times in their documented ranges read back field by
// field; out of range they still make some text without fault.

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "clients/sql/sql_value.h"
#include "scan/value_text.h"

namespace kestrune {
namespace {

// Takes bytes from the front of the input, zero when it runs out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  template <class T>
  T take() {
    unsigned char buf[sizeof(T)] = {};
    const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
    std::memcpy(buf, data_, n);
    data_ += n;
    size_ -= n;
    T v;
    std::memcpy(&v, buf, sizeof(T));
    return v;
  }
  std::string rest() const { return std::string(reinterpret_cast<const char*>(data_), size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

[[noreturn]] void fail(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "ValueText: %s\ntext: \"%s\"\n", what.c_str(), text.c_str());
  std::abort();
}

bool plainDigits(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

template <class I>
void checkInteger(I v) {
  const std::string text = ValueText(v);
  const std::string_view digits = std::string_view(text).substr(text[0] == '-' ? 1 : 0);
  if (!plainDigits(digits) || (text[0] == '-') != (v < 0) || text == "-0") {
    fail("not plain decimal", text);
  }
  I back{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  if (ec != std::errc() || end != text.data() + text.size() || back != v) {
    fail("does not read back", text);
  }
}

template <class F>
F readBack(const std::string& s) {
  if constexpr (sizeof(F) == sizeof(float)) {
    return std::strtof(s.c_str(), nullptr);
  } else {
    return std::strtod(s.c_str(), nullptr);
  }
}

// The fewest significant digits of a correctly rounded decimal that reads
// back as v.
template <class F>
int fewestRoundedDigits(F v) {
  char buf[64];
  for (int p = 1; p < 40; ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, static_cast<double>(v));
    if (readBack<F>(buf) == v) return p;
  }
  return 40;
}

// Whether v has no fraction bits in its significand: then the values below
// it lie closer than those above, and a decimal that is not the nearest one
// at its length may read back when the nearest does not.
template <class F>
bool powerOfTwo(F v) {
  int exp = 0;
  return std::frexp(std::fabs(v), &exp) == static_cast<F>(0.5);
}

template <class F>
void checkFloat(F v) {
  const std::string text = ValueText(v);
  if (std::isnan(v)) {
    if (text != "NaN") fail("NaN", text);
    return;
  }
  if (std::isinf(v)) {
    if (text != (v > 0 ? "+Inf" : "-Inf")) fail("infinity", text);
    return;
  }
  const F back = readBack<F>(text);
  if (back != v || std::signbit(back) != std::signbit(v)) fail("does not read back", text);

  // Split into sign, mantissa digits and exponent, checking the shape.
  std::string_view s = text;
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  const size_t e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  std::string digits;
  int pointAt = -1;
  for (size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') {
      if (pointAt >= 0 || i == 0 || i + 1 == mantissa.size()) fail("misplaced point", text);
      pointAt = static_cast<int>(i);
    } else if (mantissa[i] < '0' || mantissa[i] > '9') {
      fail("not a number", text);
    } else {
      digits.push_back(mantissa[i]);
    }
  }
  if (digits.empty()) fail("no digits", text);
  if (pointAt >= 0 && digits.back() == '0') fail("trailing zero after the point", text);
  // The decimal exponent of the first significant digit.
  int exp10 = 0;
  std::string significant = digits;
  if (e != std::string_view::npos) {
    const std::string_view ex = s.substr(e + 1);
    const bool hasSign = !ex.empty() && (ex[0] == '+' || ex[0] == '-');
    const std::string_view exDigits = ex.substr(hasSign ? 1 : 0);
    const bool twoOrMore = exDigits.size() == 2 || (exDigits.size() > 2 && exDigits[0] != '0');
    if (!hasSign || !twoOrMore || exDigits.find_first_not_of("0123456789") != std::string::npos) {
      fail("exponent not a sign and at least two digits", text);
    }
    exp10 = std::atoi(std::string(ex).c_str());
    if (pointAt >= 0 ? pointAt != 1 : digits.size() != 1) {
      fail("exponent form with more than one leading digit", text);
    }
    if (digits[0] == '0') fail("exponent form with a leading zero", text);
  } else {
    const int intDigits = pointAt >= 0 ? pointAt : static_cast<int>(digits.size());
    const size_t lead = significant.find_first_not_of('0');
    if (lead == std::string::npos) {
      if (v != 0 || s != "0") fail("zero not written as 0", text);
      return;
    }
    if (intDigits > 1 && digits[0] == '0') fail("leading zero", text);
    exp10 = intDigits - 1 - static_cast<int>(lead);
    significant.erase(0, lead);
    if (pointAt < 0) significant.erase(significant.find_last_not_of('0') + 1);
  }
  if ((exp10 < -4 || exp10 >= 6) != (e != std::string_view::npos)) {
    fail("exponent form at the wrong exponent", text);
  }
  const int fewest = fewestRoundedDigits(v);
  const int have = static_cast<int>(significant.size());
  if (have > fewest || (have < fewest && !powerOfTwo(v))) {
    fail("has " + std::to_string(have) + " significant digits; the shortest has " +
             std::to_string(fewest),
         text);
  }
}

std::string pad(long long v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

void checkDateTime(const DateTime& v) {
  const std::string text = ValueText(v);  // any field values: no fault
  const bool inRange = v.month >= 1 && v.month <= 12 && v.day >= 1 && v.day <= 31 && v.hour >= 0 &&
                       v.hour <= 23 && v.minute >= 0 && v.minute <= 59 && v.second >= 0 &&
                       v.second <= 60 && v.nanos >= 0 && v.nanos <= 999'999'999 &&
                       v.offsetSeconds > -100 * 3600 && v.offsetSeconds < 100 * 3600;
  if (!inRange) return;
  // The expected text, built field by field.
  std::string want = (v.year < 0 ? "-" : "") + pad(std::llabs(v.year), 4) + "-" + pad(v.month, 2) +
                     "-" + pad(v.day, 2) + " " + pad(v.hour, 2) + ":" + pad(v.minute, 2) + ":" +
                     pad(v.second, 2);
  if (v.nanos != 0) {
    int nanos = v.nanos;
    int width = 9;
    while (nanos % 10 == 0) {
      nanos /= 10;
      --width;
    }
    want += "." + pad(nanos, width);
  }
  const int minutes = std::abs(v.offsetSeconds) / 60;
  const std::string offset =
      (v.offsetSeconds < 0 ? "-" : "+") + pad(minutes / 60, 2) + pad(minutes % 60, 2);
  want += " " + offset + " " + (v.zone.empty() ? offset : v.zone);
  if (text != want) fail("date-time, want \"" + want + "\"", text);
}

}  // namespace
}  // namespace kestrune

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune;
  if (size == 0) return 0;
  Bytes in(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      checkInteger(in.take<int64_t>());
      break;
    case 1:
      checkInteger(in.take<uint64_t>());
      break;
    case 2:
      checkFloat(in.take<double>());
      break;
    case 3:
      checkFloat(in.take<float>());
      break;
    case 4: {
      const std::string text = ValueText(in.take<uint8_t>() % 2 == 1);
      if (text != "true" && text != "false") fail("boolean", text);
      break;
    }
    default: {
      DateTime v;
      v.year = in.take<int32_t>();
      v.month = in.take<int32_t>();
      v.day = in.take<int32_t>();
      v.hour = in.take<int32_t>();
      v.minute = in.take<int32_t>();
      v.second = in.take<int32_t>();
      v.nanos = in.take<int32_t>();
      v.offsetSeconds = in.take<int32_t>();
      v.zone = in.rest();
      checkDateTime(v);
      break;
    }
  }
  return 0;
}
