/*
 * Renders database values as text, one ValueText overload per kind. Floating-point values go
 * through FloatText, which gets the shortest digits from to_chars and has FormatShortest lay them
 * out again; dates are assembled from zero-padded fields.
 */
#include "scan/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kestrune {
namespace {

// Writes the shortest round-trip digits of v (already in scientific form from
// to_chars) in the %g style: exponent form when the decimal exponent is below
// -4 or 6 or more, plain otherwise.
std::string FormatShortest(std::string_view sci) {
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int nd = static_cast<int>(digits.size());
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (nd > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int a = std::abs(exp);
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
    return out;
  }
  // With 1.2345e+03 the digits are 12345 and dp is 4, giving 1234.5; 1.2e+03 is filled up to 1200;
  // 1.5e-03 has dp -2, giving 0.0015.
  const int dp = exp + 1;  // digits before the point
  if (dp <= 0) {
    out += "0.";
    out.append(-dp, '0');
    out += digits;
  } else if (dp >= nd) {
    out += digits;
    out.append(dp - nd, '0');
  } else {
    out.append(digits, 0, dp);
    out.push_back('.');
    out.append(digits, dp);
  }
  return out;
}

// Kept generic so that a float gets its own shortest digits: 0.1f gives 0.1, not the longer digits
// of its value widened to double.
template <class F>
std::string FloatText(F v) {
  // These must leave early, since FormatShortest expects digits and an exponent.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return FormatShortest(std::string_view(buf, end - buf));
}

// v (not negative) in decimal, with leading zeros up to width digits.
std::string Padded(int64_t v, std::size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

}  // namespace

std::string ValueText(int64_t v) { return std::to_string(v); }
std::string ValueText(uint64_t v) { return std::to_string(v); }
std::string ValueText(double v) { return FloatText(v); }
std::string ValueText(float v) { return FloatText(v); }
std::string ValueText(bool v) { return v ? "true" : "false"; }

std::string ValueText(const DateTime& v) {
  std::string out;
  if (v.year < 0) out.push_back('-');
  out += Padded(v.year < 0 ? -static_cast<int64_t>(v.year) : v.year, 4);
  out += "-" + Padded(v.month, 2) + "-" + Padded(v.day, 2) + " " + Padded(v.hour, 2) + ":" +
         Padded(v.minute, 2) + ":" + Padded(v.second, 2);
  if (v.nanos != 0) {
    std::string frac = Padded(v.nanos, 9);
    // Trailing zeros go, leading ones stay: 5000 is padded to 000005000 and ends as .000005. The
    // nonzero test above ensures a digit remains.
    frac.erase(frac.find_last_not_of('0') + 1);
    out += "." + frac;
  }
  const int64_t off = v.offsetSeconds;
  // The sign is taken off before dividing, so -19800 gives 330 minutes and "-0530". Leftover
  // seconds are dropped.
  const int64_t mins = (off < 0 ? -off : off) / 60;
  const std::string offset = (off < 0 ? "-" : "+") + Padded(mins / 60, 2) + Padded(mins % 60, 2);
  // Without a zone name the offset is printed twice, as in "+0000 +0000".
  out += " " + offset + " " + (v.zone.empty() ? offset : v.zone);
  return out;
}

}  // namespace kestrune
