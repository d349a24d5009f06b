#pragma once
// The text of word-processor documents and slides as a text export gives it:
// one line per paragraph (more where it holds line breaks), the runs of a
// paragraph joined as they stand, a table one line per row with its cells
// joined by a tab. Office Open XML and OpenDocument mark the same things with
// different elements; a dialect says which element is what. Everything stays
// within a bound on the bytes of text it expands to. Private to src/formats/.

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

/// What an element is to the text it holds.
enum class TextRole {
  kDescend,    ///< no text of its own: its children are read
  kIgnore,     ///< nothing inside is shown (properties, deleted text, field codes)
  kParagraph,  ///< one paragraph
  kTable,
  kRow,
  kCell,
  kText,      ///< a run of text, taken as written
  kTab,       ///< "\t"
  kBreak,     ///< a line break
  kHyphen,    ///< a hyphen that does not break
  kSpaces,    ///< a run of spaces, as many as its "c" attribute says (OpenDocument)
  kFootnote,  ///< a note in the text, read into the footnotes
  kEndnote,
  kComment,
};

/// How one family of documents marks its text.
struct TextDialect {
  TextRole (*roleOf)(const pugi::xml_node& element);
  /// Whether character data directly inside a paragraph is text, its white
  /// space collapsed to single spaces (OpenDocument), rather than only that of
  /// kText elements, taken as written (Office Open XML).
  bool looseText;
};

/// Office Open XML: Word documents (w:) and the DrawingML text of slides (a:).
extern const TextDialect kOoxmlText;
/// OpenDocument text, presentations and spreadsheet cells.
extern const TextDialect kOdfText;

/// Columns beyond this many in a row are passed over: the widest sheet the
/// spreadsheet programs make.
constexpr int64_t kMaxColumns = 16384;

/// A bound on the bytes of text a document expands to.
class TextBudget {
 public:
  explicit TextBudget(int64_t limit) : room_(limit > 0 ? limit : 0) {}
  /// Takes n bytes; false (and spent from then on) when fewer are left.
  bool Take(std::size_t n);
  /// Gives back n bytes taken for text that was not kept.
  void Give(std::size_t n) { room_ += static_cast<int64_t>(n); }
  /// Marks the budget spent: text that did not fit was left out.
  void Spend() { spent_ = true; }
  int64_t Room() const { return room_; }
  bool Spent() const { return spent_; }

 private:
  int64_t room_;
  bool spent_ = false;
};

/// One row of a table as a CSV export gives it: fields joined by a tab, the
/// empty fields between filled ones kept so the columns line up, trailing
/// empty ones dropped; a tab or line break inside a field becomes a space. At
/// most kMaxColumns fields and cap bytes.
class RowText {
 public:
  explicit RowText(int64_t cap) : cap_(cap) {}
  /// Adds field repeat times.
  void Add(std::string_view field, int64_t repeat = 1);
  /// Makes column (from 0) the next field's; a column already passed is kept.
  void MoveTo(int64_t column);
  const std::string& Text() const { return text_; }
  /// Whether a field did not fit in cap bytes.
  bool Cut() const { return cut_; }

 private:
  std::string text_;
  int64_t fields_ = 0;   // fields in text_
  int64_t pending_ = 0;  // empty fields after them, written only when a filled one follows
  int64_t cap_;
  bool cut_ = false;
};

/// Reads documents through one dialect into lines, within one budget shared
/// by everything it reads. Notes and comments met inside the text are
/// gathered apart, to follow the text.
class TextFlow {
 public:
  TextFlow(const TextDialect& dialect, int64_t limit) : dialect_(dialect), budget_(limit) {}

  /// Appends the lines of the paragraphs and tables under node to lines.
  void Read(const pugi::xml_node& node, std::vector<std::string>& lines);
  /// The text of a table cell: its paragraphs joined by spaces.
  std::string CellText(const pugi::xml_node& cell);
  /// Whether the budget ran out: what followed was not read.
  bool Full() const { return budget_.Spent(); }

  std::vector<std::string> footnotes;
  std::vector<std::string> endnotes;
  std::vector<std::string> comments;

 private:
  class Paragraph;

  void Element(const pugi::xml_node& element, std::vector<std::string>& lines, int depth);
  void Blocks(const pugi::xml_node& node, std::vector<std::string>& lines, int depth);
  void ReadParagraph(const pugi::xml_node& element, std::vector<std::string>& lines, int depth);
  void Inline(const pugi::xml_node& node, Paragraph& text, std::vector<std::string>& later,
              int depth);
  void Rows(const pugi::xml_node& node, std::vector<std::string>& lines, int depth);
  void Cells(const pugi::xml_node& node, RowText& row, int depth);
  std::string Cell(const pugi::xml_node& cell, int depth);
  void Push(std::vector<std::string>& lines, std::string line);
  std::vector<std::string>& NotesOf(TextRole role);

  const TextDialect& dialect_;
  TextBudget budget_;
};

}  // namespace kestrune
