/*
 * Cuts a MIME entity into header fields and body, and a structured field value such as
 * Content-Type into its main value and parameters. SplitEntity reads line by line, unfolding
 * continuation lines, and leaves the body as a slice of the input, so the input must outlive the
 * entity. ParseStructured then works on one field's value in two passes: it collects parameter
 * pieces by name and number, then joins them and converts the result to UTF-8 where a charset is
 * given. Neither reports an error: malformed parameters are dropped, and a line that is no field
 * starts the body.
 */
#include "formats/mime_header.h"

#include <algorithm>
#include <map>

#include "formats/mime_charset.h"
#include "util/ascii_case.h"

namespace kestrune {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// The line that starts at at (without its line end), and where the next
// one starts.
std::string_view LineAt(std::string_view bytes, std::size_t at, std::size_t* next) {
  std::size_t end = bytes.find('\n', at);
  *next = end == std::string_view::npos ? bytes.size() : end + 1;
  if (end == std::string_view::npos) end = bytes.size();
  std::string_view line = bytes.substr(at, end - at);
  // Only one CR goes, the one of a CRLF line end, so CRLF and LF input give the same lines.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The name of the field a line starts, or "" when it starts none.
std::string_view FieldName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  for (const char c : line.substr(0, colon)) {
    // Blanks, control characters and non-ASCII bytes rule a name out, so prose such as "See here:
    // x" is not taken for a field.
    if (c <= ' ' || c > '~') return {};
  }
  return line.substr(0, colon);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = AsciiLower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      // "%E9" gives 14 * 16 + 9 = 233, one byte still in the parameter's own charset.
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One piece of an RFC 2231 parameter: "name*2*=...".
struct Piece {
  std::string value;
  // Set by a closing "*" in the name; only such pieces are percent-decoded.
  bool encoded = false;
};

}  // namespace

std::string_view MimeEntity::Field(std::string_view name) const {
  for (const HeaderField& f : fields) {
    // The first field of that name wins; a missing field and an empty one both give "".
    if (EqualsNoCase(f.name, name)) return f.value;
  }
  return {};
}

MimeEntity SplitEntity(std::string_view bytes) {
  MimeEntity entity;
  std::size_t at = 0;
  std::size_t next = 0;
  while (at < bytes.size()) {
    const std::string_view line = LineAt(bytes, at, &next);
    if (line.empty()) {
      at = next;  // the empty line ends the header and belongs to neither
      break;
    }
    if (IsBlank(line.front()) && !entity.fields.empty()) {
      entity.fields.back().value += line;  // unfolding drops the line end only
      at = next;
      continue;
    }
    const std::string_view name = FieldName(line);
    // at stays on this line, so the line is kept as part of the body.
    if (name.empty()) break;  // not a header line: the body starts here
    entity.fields.push_back({name, std::string(line.substr(name.size() + 1))});
    at = next;
  }
  // Trimmed only once unfolding is done, as a value may begin on a continuation line.
  for (HeaderField& f : entity.fields) f.value = std::string(Trim(f.value));
  entity.body = bytes.substr(std::min(at, bytes.size()));
  return entity;
}

std::string_view StructuredValue::Param(std::string_view name) const {
  for (const auto& [key, text] : params) {
    // Compared exactly: ParseStructured stores names in lower case, so name must be lower case
    // too.
    if (key == name) return text;
  }
  return {};
}

StructuredValue ParseStructured(std::string_view value) {
  StructuredValue out;
  std::size_t at = value.find(';');
  out.value = Lower(Trim(value.substr(0, at)));
  // RFC 2231 pieces by name, then by their number.
  std::map<std::string, std::map<int, Piece>> pieces;
  std::vector<std::string> order;
  while (at != std::string_view::npos && at < value.size()) {
    ++at;  // past the ";"
    const std::size_t eq = value.find_first_of("=;", at);
    if (eq == std::string_view::npos || value[eq] == ';') {
      at = eq;  // a parameter without a value is passed over
      continue;
    }
    std::string name = Lower(Trim(value.substr(at, eq - at)));
    std::size_t i = eq + 1;
    while (i < value.size() && IsBlank(value[i])) ++i;
    std::string text;
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not close the
        // value. An unclosed quote takes the rest of the field.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text += value[i];
      }
      // The search starts at the closing quote, so a ";" inside the quotes does not split the
      // value.
      at = value.find(';', i);
    } else {
      at = value.find(';', i);
      text = std::string(Trim(value.substr(i, at == std::string_view::npos ? at : at - i)));
    }
    if (name.empty()) continue;
    // "name*" is encoded, "name*3" the fourth piece, "name*3*" both.
    Piece piece{std::move(text), false};
    int number = 0;
    const std::size_t star = name.find('*');
    if (star != std::string::npos) {
      std::string_view suffix = std::string_view(name).substr(star + 1);
      if (!suffix.empty() && suffix.back() == '*') {
        piece.encoded = true;
        suffix.remove_suffix(1);
      } else if (suffix.empty()) {
        piece.encoded = true;
      }
      if (!suffix.empty()) {
        // Four digits at most keep std::stoi within range; a suffix that is not a number drops the
        // parameter.
        if (suffix.size() > 4 || !std::all_of(suffix.begin(), suffix.end(),
                                              [](char c) { return c >= '0' && c <= '9'; })) {
          continue;
        }
        number = std::stoi(std::string(suffix));
      }
      name.resize(star);
    }
    // The map sorts by name, so order keeps the sequence in which names first appeared.
    if (pieces.find(name) == pieces.end()) order.push_back(name);
    // For a repeated number emplace keeps the piece that came first.
    pieces[name].emplace(number, std::move(piece));
  }
  for (const std::string& name : order) {
    const std::map<int, Piece>& parts = pieces[name];
    std::string joined;
    std::string charset;
    bool first = true;
    // Pieces come in order of number, however the field listed them.
    for (const auto& [number, piece] : parts) {
      if (!piece.encoded) {
        joined += piece.value;
      } else {
        std::string_view text = piece.value;
        if (first) {
          // The first encoded piece starts "charset'language'".
          const std::size_t quote1 = text.find('\'');
          const std::size_t quote2 =
              quote1 == std::string_view::npos ? quote1 : text.find('\'', quote1 + 1);
          if (quote2 != std::string_view::npos) {
            charset = std::string(text.substr(0, quote1));
            text.remove_prefix(quote2 + 1);
          }
        }
        joined += PercentDecode(text);
      }
      first = false;
    }
    // Converted only after joining, since a character may be split between pieces: "%C3" in one
    // and "%A9" in the next form a single UTF-8 character.
    if (!charset.empty()) joined = CharsetToUtf8(joined, charset);
    out.params.emplace_back(name, std::move(joined));
  }
  return out;
}

}  // namespace kestrune
