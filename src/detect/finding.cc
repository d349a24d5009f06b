#include "detect/finding.h"

namespace kestrune {
namespace {

constexpr std::string_view kBullet = "•";

std::string bullets(std::size_t n) {
  std::string out;
  out.reserve(n * kBullet.size());
  for (std::size_t i = 0; i < n; ++i) out += kBullet;
  return out;
}

/// The first `head` bytes of s, `count` bullets, the last `tail` bytes of s.
/// Falls back to bullets only when s is too short to show head and tail apart.
std::string keepEnds(std::string_view s, std::size_t head, std::size_t count, std::size_t tail) {
  if (s.size() < head + tail) return bullets(s.size());
  std::string out(s.substr(0, head));
  out += bullets(count);
  out += s.substr(s.size() - tail);
  return out;
}

}  // namespace

Finding makeFinding(const FindingTemplate& kind, const std::string& source,
                    const std::string& location) {
  Finding f;
  f.Source = source;
  f.Location = location;
  f.Type = kind.Type;
  f.Detail = kind.Detail;
  f.Masked = kind.Masked;
  f.Critical = kind.Critical;
  return f;
}

std::string maskTail(std::string_view s, std::size_t n) {
  if (s.size() <= n) return bullets(s.size());
  return bullets(s.size() - n) + std::string(s.substr(s.size() - n));
}

std::string maskEmail(std::string_view s) {
  // Callers pass a match of the e-mail pattern, with an "@" at position 1 or
  // later; a text without one is treated as all local part.
  std::size_t at = s.find('@');
  if (at == std::string_view::npos) at = s.size();
  std::string out = at <= 1 ? bullets(2) : std::string(s.substr(0, 2)) + bullets(at - 2);
  out += s.substr(at);
  return out;
}

std::string maskCard(std::string_view d) {
  if (d.size() < 10) return bullets(d.size());
  std::string out(d.substr(0, 6));
  out += ' ';
  out += bullets(d.size() - 10);
  out += ' ';
  out += d.substr(d.size() - 4);
  return out;
}

std::string maskCvv(std::string_view digits) { return bullets(digits.size()); }

std::string maskTaxPan(std::string_view pan) { return keepEnds(pan, 2, 5, 3); }

std::string maskPassport(std::string_view number) { return keepEnds(number, 1, 4, 3); }

}  // namespace kestrune
