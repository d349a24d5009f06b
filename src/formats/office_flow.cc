/*
 * Walks the XML tree of a document part and gathers its text as lines, one per paragraph or table
 * row. A dialect turns each element into a role, so one walk serves both Office Open XML and
 * OpenDocument. Blocks go through Element, the content of a paragraph through Inline, and a table
 * through Rows, Cells and Cell, which goes back to Blocks for what the cell holds. Notes and
 * comments met on the way go to lists of their own. The stages share one budget, and once it is
 * spent no more lines are added.
 */
#include "formats/office_flow.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "formats/office_package.h"

namespace kestrune {
namespace {

// Elements nested deeper than this are passed over: the walk recurses, and a
// crafted part could nest far deeper than any document does.
constexpr int kMaxDepth = 200;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names are compared without their prefix, so the paragraphs of Word and of slides share an entry.
// Cases that hang on an attribute are settled before the table is asked. An element not listed
// there, such as a run or a hyperlink, is walked through, which keeps the text inside unknown
// wrappers.
TextRole OoxmlRoleOf(const pugi::xml_node& element) {
  static const std::unordered_map<std::string_view, TextRole> kRoles = {
      {"p", TextRole::kParagraph},
      {"tbl", TextRole::kTable},
      {"tr", TextRole::kRow},
      {"tc", TextRole::kCell},
      {"t", TextRole::kText},
      {"tab", TextRole::kTab},
      {"ptab", TextRole::kTab},
      {"br", TextRole::kBreak},
      {"cr", TextRole::kBreak},
      {"noBreakHyphen", TextRole::kHyphen},
      // Properties (a tab stop in them is no tab), deleted and moved-away
      // text, field codes, and the copy of a drawing kept for older readers.
      {"pPr", TextRole::kIgnore},
      {"rPr", TextRole::kIgnore},
      {"endParaRPr", TextRole::kIgnore},
      {"tblPr", TextRole::kIgnore},
      {"tblGrid", TextRole::kIgnore},
      {"trPr", TextRole::kIgnore},
      {"tcPr", TextRole::kIgnore},
      {"sectPr", TextRole::kIgnore},
      {"sdtPr", TextRole::kIgnore},
      {"del", TextRole::kIgnore},
      {"delText", TextRole::kIgnore},
      {"moveFrom", TextRole::kIgnore},
      {"instrText", TextRole::kIgnore},
      {"delInstrText", TextRole::kIgnore},
      {"Fallback", TextRole::kIgnore},
  };
  const std::string_view local = XmlLocalName(element);
  if (local == "footnote" || local == "endnote") {
    // The rule above the notes and its continuation are notes of their own.
    const std::string_view type = XmlAttribute(element, "type");
    if (type == "separator" || type == "continuationSeparator" || type == "continuationNotice") {
      return TextRole::kIgnore;
    }
  }
  if (local == "sp") {
    // The page number placeholder of a notes page.
    const pugi::xml_node placeholder =
        XmlChild(XmlChild(XmlChild(element, "nvSpPr"), "nvPr"), "ph");
    if (XmlAttribute(placeholder, "type") == "sldNum") return TextRole::kIgnore;
  }
  const auto found = kRoles.find(local);
  return found == kRoles.end() ? TextRole::kDescend : found->second;
}

TextRole OdfRoleOf(const pugi::xml_node& element) {
  static const std::unordered_map<std::string_view, TextRole> kRoles = {
      {"p", TextRole::kParagraph},
      {"h", TextRole::kParagraph},
      {"table", TextRole::kTable},
      {"table-row", TextRole::kRow},
      {"table-cell", TextRole::kCell},
      {"covered-table-cell", TextRole::kCell},
      {"s", TextRole::kSpaces},
      {"tab", TextRole::kTab},
      {"line-break", TextRole::kBreak},
      {"annotation", TextRole::kComment},
      // The mark of a note (its number), the record of changes (deleted text
      // among it), declarations, the columns of a table, and the speaker
      // notes of a page, which are read apart.
      {"note-citation", TextRole::kIgnore},
      {"annotation-end", TextRole::kIgnore},
      {"tracked-changes", TextRole::kIgnore},
      {"sequence-decls", TextRole::kIgnore},
      {"variable-decls", TextRole::kIgnore},
      {"user-field-decls", TextRole::kIgnore},
      {"dde-connection-decls", TextRole::kIgnore},
      {"forms", TextRole::kIgnore},
      {"table-columns", TextRole::kIgnore},
      {"table-column", TextRole::kIgnore},
      {"table-header-columns", TextRole::kIgnore},
      {"table-column-group", TextRole::kIgnore},
      {"notes", TextRole::kIgnore},
  };
  const std::string_view local = XmlLocalName(element);
  if (local == "note") {
    return XmlAttribute(element, "note-class") == "endnote" ? TextRole::kEndnote
                                                            : TextRole::kFootnote;
  }
  // The template an index is made from, and the name and description of a
  // shape, are not shown.
  constexpr std::string_view kSource = "-source";
  // The strict comparison wants something before the suffix, as in "table-of-content-source".
  if (local.size() > kSource.size() && local.substr(local.size() - kSource.size()) == kSource) {
    return TextRole::kIgnore;
  }
  // The prefix counts here: a "title" from another namespace is still walked through.
  const std::string_view name = element.name();
  if (name == "svg:title" || name == "svg:desc") return TextRole::kIgnore;
  const auto found = kRoles.find(local);
  return found == kRoles.end() ? TextRole::kDescend : found->second;
}

}  // namespace

// The second value says whether bare character data in a paragraph is text. Office Open XML keeps
// its text in "t" elements, so white space between elements must not leak in; OpenDocument writes
// text straight into the paragraph.
const TextDialect kOoxmlText = {&OoxmlRoleOf, false};
const TextDialect kOdfText = {&OdfRoleOf, true};

bool TextBudget::Take(std::size_t n) {
  // A refusal is final: with room for 10, taking 8 leaves 2, a request for 5 is refused, and so is
  // a later one for 1. The text thus ends at one point instead of going on with gaps.
  if (spent_ || static_cast<int64_t>(n) > room_) {
    spent_ = true;
    return false;
  }
  room_ -= static_cast<int64_t>(n);
  return true;
}

void RowText::Add(std::string_view field, int64_t repeat) {
  repeat = std::clamp<int64_t>(repeat, 1, kMaxColumns);
  if (field.empty()) {
    // Empty fields are just counted, so those at the end of a row leave no tabs.
    pending_ = std::min(pending_ + repeat, kMaxColumns - fields_);
    return;
  }
  for (int64_t i = 0; i < repeat && fields_ + pending_ < kMaxColumns; ++i) {
    // One tab per pending column, plus one to part the field from the one before: "a", two empty
    // fields and "b" give 2 + 1 = 3 tabs, and fields_ goes from 1 to 4. Repeats after the first
    // find pending_ at 0.
    const int64_t tabs = pending_ + (fields_ > 0 ? 1 : 0);
    if (static_cast<int64_t>(text_.size() + field.size()) + tabs > cap_) {
      cut_ = true;
      return;
    }
    text_.append(static_cast<std::size_t>(tabs), '\t');
    const std::size_t at = text_.size();
    text_.append(field);
    // Starts at the new field, so the tabs between fields stay while those inside it, which would
    // read as separators, become spaces.
    std::replace_if(
        text_.begin() + static_cast<std::ptrdiff_t>(at), text_.end(),
        [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    fields_ += pending_ + 1;
    pending_ = 0;
  }
}

void RowText::MoveTo(int64_t column) {
  column = std::min(column, kMaxColumns);
  // Columns count from 0: after one field, MoveTo(3) sets pending_ to 2 and the next field gets
  // index 3. A column already passed changes nothing.
  if (column > fields_ + pending_) pending_ = column - fields_;
}

// The text of one paragraph as it is gathered, no longer than cap bytes.
class TextFlow::Paragraph {
 public:
  explicit Paragraph(int64_t cap) : cap_(cap) {}

  void Put(std::string_view s) {
    FlushSpace();
    Append(s);
  }
  void PutSpaces(int64_t n) {
    FlushSpace();
    // cut_ stays set, so a short piece cannot slip in after a longer one was refused.
    if (cut_ || static_cast<int64_t>(text_.size()) + n > cap_) {
      cut_ = true;
      return;
    }
    text_.append(static_cast<std::size_t>(n), ' ');
  }
  // Character data whose white space counts only as one space between words.
  void Loose(std::string_view s) {
    std::size_t at = 0;
    while (at < s.size()) {
      if (IsXmlSpace(s[at])) {
        // White space is held back until more text follows, even from a later call: "one " and
        // then "two" give "one two". At the start of the paragraph or after a line break it is
        // dropped.
        space_ = space_ || (!text_.empty() && text_.back() != '\n');
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < s.size() && !IsXmlSpace(s[end])) ++end;
      FlushSpace();
      Append(s.substr(at, end - at));
      at = end;
    }
  }
  std::string Take() { return std::move(text_); }
  bool Cut() const { return cut_; }

 private:
  void Append(std::string_view s) {
    if (cut_ || static_cast<int64_t>(text_.size() + s.size()) > cap_) {
      cut_ = true;
      return;
    }
    text_.append(s);
  }
  void FlushSpace() {
    if (!space_) return;
    space_ = false;
    Append(" ");
  }

  std::string text_;
  int64_t cap_;
  bool space_ = false;  // white space seen, written only when more text follows
  bool cut_ = false;
};

void TextFlow::Read(const pugi::xml_node& node, std::vector<std::string>& lines) {
  Blocks(node, lines, 0);
}

std::string TextFlow::CellText(const pugi::xml_node& cell) { return Cell(cell, 0); }

void TextFlow::Element(const pugi::xml_node& element, std::vector<std::string>& lines, int depth) {
  if (depth > kMaxDepth || budget_.Spent()) return;
  const TextRole role = dialect_.roleOf(element);
  switch (role) {
    case TextRole::kParagraph:
      ReadParagraph(element, lines, depth);
      return;
    case TextRole::kTable:
      Rows(element, lines, depth + 1);
      return;
    case TextRole::kFootnote:
    case TextRole::kEndnote:
    case TextRole::kComment:
      Blocks(element, NotesOf(role), depth + 1);
      return;
    case TextRole::kIgnore:
      return;
    default:
      Blocks(element, lines, depth + 1);
  }
}

void TextFlow::Blocks(const pugi::xml_node& node, std::vector<std::string>& lines, int depth) {
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_element) Element(child, lines, depth);
  }
}

void TextFlow::ReadParagraph(const pugi::xml_node& element, std::vector<std::string>& lines,
                             int depth) {
  // The cap is the room at this moment; notes and boxes inside the paragraph draw on the budget
  // while it is read, so Push checks the length again.
  Paragraph text(budget_.Room());
  std::vector<std::string> later;  // text boxes and frames anchored in the paragraph
  Inline(element, text, later, depth + 1);
  if (text.Cut()) budget_.Spend();
  Push(lines, text.Take());
  // These lines were counted when they went into later, so they bypass Push; otherwise they would
  // be charged twice.
  for (std::string& line : later) lines.push_back(std::move(line));
}

void TextFlow::Inline(const pugi::xml_node& node, Paragraph& text, std::vector<std::string>& later,
                      int depth) {
  if (depth > kMaxDepth) return;
  for (const pugi::xml_node& child : node.children()) {
    const pugi::xml_node_type type = child.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) {
      if (dialect_.looseText) text.Loose(child.value());
      continue;
    }
    if (type != pugi::node_element) continue;
    const TextRole role = dialect_.roleOf(child);
    switch (role) {
      case TextRole::kText:
        text.Put(XmlText(child));
        break;
      case TextRole::kTab:
        text.Put("\t");
        break;
      case TextRole::kBreak:
        text.Put("\n");
        break;
      case TextRole::kHyphen:
        text.Put("-");
        break;
      case TextRole::kSpaces:
        // The bound of one more than the room holds down a huge count while still letting it run
        // over the cap.
        text.PutSpaces(ParseCount(XmlAttribute(child, "c"), 1, budget_.Room() + 1));
        break;
      case TextRole::kParagraph:
      case TextRole::kTable:
        Element(child, later, depth + 1);
        break;
      case TextRole::kFootnote:
      case TextRole::kEndnote:
      case TextRole::kComment:
        Blocks(child, NotesOf(role), depth + 1);
        break;
      case TextRole::kIgnore:
        break;
      default:
        // The same text object goes down, so runs and spans add to one paragraph.
        Inline(child, text, later, depth + 1);
    }
  }
}

void TextFlow::Rows(const pugi::xml_node& node, std::vector<std::string>& lines, int depth) {
  if (depth > kMaxDepth) return;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element || budget_.Spent()) continue;
    const TextRole role = dialect_.roleOf(child);
    if (role == TextRole::kRow) {
      RowText row(budget_.Room());
      // The cells must be read first: Cell gives back what its lines took, and Push then charges
      // the finished row once.
      Cells(child, row, depth + 1);
      if (row.Cut()) budget_.Spend();
      Push(lines, row.Text());
    } else if (role == TextRole::kDescend) {
      Rows(child, lines, depth + 1);  // a group of rows, or a control around them
    }
  }
}

void TextFlow::Cells(const pugi::xml_node& node, RowText& row, int depth) {
  if (depth > kMaxDepth) return;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const TextRole role = dialect_.roleOf(child);
    if (role == TextRole::kCell) {
      // A covered cell still takes its column, which keeps the cells after it in place.
      row.Add(Cell(child, depth + 1),
              ParseCount(XmlAttribute(child, "number-columns-repeated"), 1, kMaxColumns));
    } else if (role == TextRole::kDescend) {
      Cells(child, row, depth + 1);
    }
  }
}

std::string TextFlow::Cell(const pugi::xml_node& cell, int depth) {
  std::vector<std::string> lines;
  Blocks(cell, lines, depth);
  std::string out;
  // Push charged each line its length plus one, empty ones too: "ab", "" and "c" took 3 + 1 + 2 =
  // 6, all given back here, while the result is "ab c". Notes inside the cell stay charged, as
  // their lines are in other lists.
  std::size_t counted = 0;
  for (const std::string& line : lines) {
    counted += line.size() + 1;
    if (line.empty()) continue;
    if (!out.empty()) out += ' ';
    out += line;
  }
  // The cell's lines become part of its row, which is counted when it is made.
  budget_.Give(counted);
  return out;
}

void TextFlow::Push(std::vector<std::string>& lines, std::string line) {
  // The extra one stands for the line end, so even empty paragraphs use up the budget.
  if (budget_.Take(line.size() + 1)) lines.push_back(std::move(line));
}

// Callers pass only the three note roles, so what is left at the end is a footnote.
std::vector<std::string>& TextFlow::NotesOf(TextRole role) {
  if (role == TextRole::kEndnote) return endnotes;
  if (role == TextRole::kComment) return comments;
  return footnotes;
}

}  // namespace kestrune
