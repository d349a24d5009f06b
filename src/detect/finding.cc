#include "detect/finding.h"

namespace kestrune {
namespace {

constexpr std::string_view kBullet = "•";

/// head, then count bullets, then tail, built in one piece. The pieces are
/// short, so they are written byte by byte.
std::string Masked(std::string_view head, std::size_t count, std::string_view tail) {
  std::string out(head.size() + count * kBullet.size() + tail.size(), '\0');
  char* p = out.data();
  for (const char c : head) *p++ = c;
  for (std::size_t i = 0; i < count; ++i) {
    for (const char c : kBullet) *p++ = c;
  }
  for (const char c : tail) *p++ = c;
  return out;
}

std::string Bullets(std::size_t n) { return Masked({}, n, {}); }

/// The first `head` bytes of s, `count` bullets, the last `tail` bytes of s.
/// Falls back to bullets only when s is too short to show head and tail apart.
std::string KeepEnds(std::string_view s, std::size_t head, std::size_t count, std::size_t tail) {
  if (s.size() < head + tail) return Bullets(s.size());
  return Masked(s.substr(0, head), count, s.substr(s.size() - tail));
}

}  // namespace

Finding MakeFinding(const FindingTemplate& kind, const std::string& source,
                    const std::string& location) {
  Finding f;
  f.source = source;
  f.location = location;
  f.type = kind.type;
  f.detail = kind.detail;
  f.masked = kind.masked;
  f.critical = kind.critical;
  return f;
}

std::string MaskTail(std::string_view s, std::size_t n) {
  if (s.size() <= n) return Bullets(s.size());
  return Masked({}, s.size() - n, s.substr(s.size() - n));
}

std::string MaskEmail(std::string_view s) {
  // Callers pass a match of the e-mail pattern, with an "@" at position 1 or
  // later; a text without one is treated as all local part.
  std::size_t at = s.find('@');
  if (at == std::string_view::npos) at = s.size();
  return at <= 1 ? Masked({}, 2, s.substr(at)) : Masked(s.substr(0, 2), at - 2, s.substr(at));
}

std::string MaskCard(std::string_view d) {
  if (d.size() < 10) return Bullets(d.size());
  std::string out = Masked(d.substr(0, 7), d.size() - 10, d.substr(d.size() - 5));
  out[6] = ' ';
  out[out.size() - 5] = ' ';
  return out;
}

std::string MaskCvv(std::string_view digits) { return Bullets(digits.size()); }

std::string MaskTaxPan(std::string_view pan) { return KeepEnds(pan, 2, 5, 3); }

std::string MaskPassport(std::string_view number) { return KeepEnds(number, 1, 4, 3); }

}  // namespace kestrune
