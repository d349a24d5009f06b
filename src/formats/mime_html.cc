/*
 * Turns HTML into plain text in one walk over the bytes. A cursor stands at the next byte to read;
 * "<" and "&" go to handlers that move it past what they took, and other bytes are handled one by
 * one. Blanks outside pre are not written when met but noted in a flag, and the next visible
 * character writes at most one space for them. Line breaks and cell tabs clear that flag.
 */
#include "formats/mime_html.h"

#include <algorithm>
#include <array>
#include <utility>

#include "formats/mime_charset.h"
#include "util/ascii_case.h"

namespace kestrune {
namespace {

// The Latin-1 entities, in the order of their characters from U+00A0.
constexpr std::array<std::string_view, 96> kLatin1Entities = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// The other entities mail is written with.
constexpr std::array<std::pair<std::string_view, char32_t>, 38> kOtherEntities = {{
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},
    {"apos", '\''},     {"euro", 0x20AC},   {"ndash", 0x2013},  {"mdash", 0x2014},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},
    {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"hellip", 0x2026}, {"bull", 0x2022},
    {"trade", 0x2122},  {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"OElig", 0x0152},  {"oelig", 0x0153},
    {"Scaron", 0x0160}, {"scaron", 0x0161}, {"Yuml", 0x0178},   {"fnof", 0x0192},
    {"circ", 0x02C6},   {"tilde", 0x02DC},  {"ensp", 0x2002},   {"emsp", 0x2003},
    {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},
    {"rlm", 0x200F},    {"minus", 0x2212},
}};

// Elements that stand on lines of their own.
constexpr std::array<std::string_view, 43> kBlockElements = {
    "address", "article", "aside", "blockquote", "body",    "caption",  "center",     "dd",
    "details", "dialog",  "div",   "dl",         "dt",      "fieldset", "figcaption", "figure",
    "footer",  "form",    "h1",    "h2",         "h3",      "h4",       "h5",         "h6",
    "head",    "header",  "hr",    "html",       "li",      "main",     "nav",        "ol",
    "option",  "p",       "pre",   "section",    "summary", "table",    "tbody",      "tfoot",
    "thead",   "title",   "tr"};

// These tests know ASCII alone, so the bytes of a UTF-8 sequence, all 0x80 or above, match none of
// them and pass through as text.
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where needle (lower case) first stands in s at or after from, in any case.
std::size_t FindNoCase(std::string_view s, std::string_view needle, std::size_t from) {
  for (std::size_t at = from; at + needle.size() <= s.size(); ++at) {
    if (EqualsNoCase(s.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

// The value of a digit in base 10 or 16, or -1.
int DigitValue(char c, bool hex) {
  if (IsAsciiDigit(c)) return c - '0';
  const char lower = AsciiLower(c);
  if (hex && lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

class HtmlText {
 public:
  explicit HtmlText(std::string_view html) : html_(html) {}

  std::string Run() {
    // Each branch moves at_ forward by at least one byte, which is what ends the loop.
    while (at_ < html_.size()) {
      const char c = html_[at_];
      if (c == '<') {
        Markup();
      } else if (c == '&') {
        Reference();
      } else {
        Character(c);
        ++at_;
      }
    }
    EndLine(false);
    while (!out_.empty() && out_.back() == '\n') out_.pop_back();
    // Moves the text out, so an object serves one call.
    return std::move(out_);
  }

 private:
  bool AtLineStart() const { return out_.empty() || out_.back() == '\n'; }

  void DropTrailingBlanks() {
    while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t')) out_.pop_back();
  }

  // Ends the line; always, or only when something stands on it.
  void EndLine(bool always) {
    // Blanks go first, so a line that held nothing else counts as empty: a paragraph with just
    // "&nbsp;" in it leaves no line.
    DropTrailingBlanks();
    if (always || !AtLineStart()) out_ += '\n';
    space_ = false;
  }

  void Character(char c) {
    if (pre_ == 0 && IsHtmlSpace(c)) {
      // Blanks at the start of a line are forgotten; elsewhere the flag stays set however long the
      // run is, so "a \n b" gives "a b".
      space_ = !AtLineStart();
      return;
    }
    if (pre_ > 0 && c == '\r') return;
    Visible();
    out_ += c;
  }

  // Before a visible character: the space a run of blanks folded to, unless
  // the line or the table cell has only begun.
  void Visible() {
    if (space_ && !AtLineStart() && out_.back() != '\t') out_ += ' ';
    space_ = false;
  }

  // "&...;" at at_: the character it names, or "&" as it stands.
  void Reference() {
    const std::size_t start = at_ + 1;
    std::size_t end = start;
    char32_t code = 0;
    bool known = false;
    if (end < html_.size() && html_[end] == '#') {
      ++end;
      const bool hex = end < html_.size() && (html_[end] == 'x' || html_[end] == 'X');
      if (hex) ++end;
      const std::size_t digitsAt = end;
      // At most eight digits keep code within 32 bits: hex reaches 0xFFFFFFFF, decimal 99999999.
      while (end < html_.size() && end - digitsAt < 8 && DigitValue(html_[end], hex) >= 0) {
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(DigitValue(html_[end], hex));
        ++end;
      }
      known = end > digitsAt;
      if (known && (code == 0 || code > 0x10FFFF)) code = 0xFFFD;
    } else {
      while (end < html_.size() && end - start < 10 &&
             (IsAsciiAlpha(html_[end]) || IsAsciiDigit(html_[end]))) {
        ++end;
      }
      // Names, unlike numbers, need the closing ";" and match case, since "Agrave" and "agrave"
      // are different letters. The longest name in the tables has six characters, so the limit of
      // ten loses none.
      known =
          end < html_.size() && html_[end] == ';' && Named(html_.substr(start, end - start), &code);
    }
    if (!known) {
      // Just the "&" is taken; what follows is read as text, so "AT&T" comes out whole.
      Visible();
      out_ += '&';
      ++at_;
      return;
    }
    if (end < html_.size() && html_[end] == ';') ++end;
    at_ = end;
    Visible();
    if (code == 0xA0) code = ' ';  // a space that does not fold is still a space
    // The character goes straight to the output and not back through the scan, so "&lt;" cannot
    // open a tag and two "&nbsp;" stay two spaces.
    AppendUtf8(code, &out_);
  }

  static bool Named(std::string_view name, char32_t* code) {
    // The index is the offset from U+00A0: "copy" is at 9, giving 0xA9.
    for (std::size_t i = 0; i < kLatin1Entities.size(); ++i) {
      if (kLatin1Entities[i] == name) {
        *code = static_cast<char32_t>(0xA0 + i);
        return true;
      }
    }
    for (const auto& [entity, value] : kOtherEntities) {
      if (entity == name) {
        *code = value;
        return true;
      }
    }
    return false;
  }

  // Skips past the first "end" at or after at_, or to the end of the input.
  void SkipPast(std::string_view end) {
    const std::size_t found = html_.find(end, at_);
    at_ = found == std::string_view::npos ? html_.size() : found + end.size();
  }

  // "<" at at_: a comment, a declaration, a tag, or a "<" of the text.
  void Markup() {
    const std::string_view rest = html_.substr(at_);
    // Comments are tested before other declarations because they may hold ">", which would end a
    // declaration.
    if (rest.substr(0, 4) == "<!--") {
      at_ += 4;
      SkipPast("-->");
      return;
    }
    if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
      SkipPast(">");
      return;
    }
    const bool closing = rest.size() > 1 && rest[1] == '/';
    const std::size_t nameAt = closing ? 2 : 1;
    // With no letter after "<" or "</", as in "a < b", just the "<" is written and the rest is
    // read as text.
    if (nameAt >= rest.size() || !IsAsciiAlpha(rest[nameAt])) {
      Character('<');
      ++at_;
      return;
    }
    std::size_t nameEnd = nameAt;
    while (nameEnd < rest.size() && (IsAsciiAlpha(rest[nameEnd]) || IsAsciiDigit(rest[nameEnd]))) {
      ++nameEnd;
    }
    std::string name(rest.substr(nameAt, nameEnd - nameAt));
    for (char& ch : name) ch = AsciiLower(ch);
    // The attributes: up to the ">" outside quotes.
    std::size_t i = nameEnd;
    char quote = 0;
    // A quote is closed by its own kind alone, so in title="it's > 1" neither the apostrophe ends
    // the value nor the ">" the tag.
    while (i < rest.size() && (quote != 0 || rest[i] != '>')) {
      if (quote != 0) {
        if (rest[i] == quote) quote = 0;
      } else if (rest[i] == '"' || rest[i] == '\'') {
        quote = rest[i];
      }
      ++i;
    }
    if (i == rest.size()) {
      at_ = html_.size();  // a tag cut short ends the document
      return;
    }
    const bool selfClosing = rest[i - 1] == '/';
    // i counts from the "<", so this steps past the ">". It must come before Tag, which looks for
    // the end of a script from at_ on.
    at_ += i + 1;
    Tag(name, closing, selfClosing);
  }

  void Tag(const std::string& name, bool closing, bool selfClosing) {
    // Script and style contents are jumped over, not scanned, as a "<" or "&" in them is not
    // markup. Without an end tag the rest of the input is dropped.
    if ((name == "script" || name == "style") && !closing && !selfClosing) {
      const std::size_t end = FindNoCase(html_, "</" + name, at_);
      at_ = end == std::string_view::npos ? html_.size() : end;
      SkipPast(">");
      return;
    }
    if (name == "br") {
      EndLine(true);
      return;
    }
    if (name == "td" || name == "th") {
      // Cells "a" and "b" of a row give "a\tb"; the first finds the line just begun by its row and
      // gets no tab.
      if (!closing && !AtLineStart()) {
        DropTrailingBlanks();
        out_ += '\t';
        space_ = false;
      }
      return;
    }
    if (name == "pre") {
      // A stray end tag must not take the depth below zero, as Character folds blanks only at
      // exactly zero. There is no return here because pre is also a block element.
      pre_ = closing ? std::max(0, pre_ - 1) : pre_ + 1;
    }
    // Start and end tags are treated alike; since EndLine(false) adds nothing to an empty line,
    // nested blocks give one break, not several.
    if (std::find(kBlockElements.begin(), kBlockElements.end(), name) != kBlockElements.end()) {
      EndLine(false);
    }
  }

  // A view, so the caller's bytes must stay valid until Run returns.
  std::string_view html_;
  std::size_t at_ = 0;
  std::string out_;
  bool space_ = false;  // blanks were passed over since the last visible character
  int pre_ = 0;         // how many <pre> elements are open
};

}  // namespace

std::string HtmlToText(std::string_view html) { return HtmlText(html).Run(); }

}  // namespace kestrune
