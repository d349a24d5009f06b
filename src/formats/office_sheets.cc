/*
 * Turns the XML of xlsx and OpenDocument sheets into numbered rows of text and hands them to a
 * sink. Both formats gather a row's cells in a RowText given the budget's remaining room, then
 * pass it to KeepRow, which charges the budget and stores the row once with its repeat count.
 * Shared strings have to be read before xlsx rows, because cells refer to them by position. A
 * false from KeepRow ends the reading at every level above it, leaving the rows stored so far with
 * the caller.
 */
#include "formats/office_sheets.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "formats/office_package.h"

namespace kestrune {
namespace {

// Groups of rows nested deeper than this are passed over.
constexpr int kMaxGroupDepth = 64;

// The column (from 0) a cell reference such as "AB12" names.
int64_t ColumnOf(std::string_view reference) {
  // Letters are digits of base 26 running from 1 to 26: for "AB12", A gives 1, B gives 1 * 26 + 2
  // = 28, the digit 1 ends the loop and 27 is returned. Without a leading letter the result is -1.
  int64_t column = 0;
  for (const char c : reference) {
    int64_t letter = 0;
    if (c >= 'A' && c <= 'Z') {
      letter = c - 'A' + 1;
    } else if (c >= 'a' && c <= 'z') {
      letter = c - 'a' + 1;
    } else {
      break;
    }
    // Capping at each step keeps a long run of letters from overflowing; the returned column is
    // then at most kMaxColumns.
    column = std::min(column * 26 + letter, kMaxColumns + 1);
  }
  return column - 1;
}

// The text of a shared or inline string item: its own text or its runs'.
void AppendRuns(const pugi::xml_node& item, std::string& out) {
  for (const pugi::xml_node& child : item.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(child);
    if (local == "t") {
      out += XmlText(child);
    } else if (local == "r") {
      out += XmlText(XmlChild(child, "t"));
    }
  }
}

std::string XlsxCellText(const pugi::xml_node& cell, const std::vector<std::string>& shared) {
  const std::string_view type = XmlAttribute(cell, "t");
  std::string text;
  if (type == "inlineStr") {
    AppendRuns(XmlChild(cell, "is"), text);
    return text;
  }
  text = XmlText(XmlChild(cell, "v"));
  if (type == "s") {
    const int64_t index = ParseCount(text, -1, INT64_MAX);
    return index >= 0 && index < static_cast<int64_t>(shared.size())
               ? shared[static_cast<std::size_t>(index)]
               : std::string();
  }
  if (type == "b" && !text.empty()) return text == "1" ? "TRUE" : "FALSE";
  return text;  // a number, date, error or formula result as written
}

// Keeps a row of text repeat times over, as far as budget lets it; false when
// it ran out.
bool KeepRow(const RowText& line, int64_t number, int64_t repeat, TextBudget& budget,
             std::vector<SheetRow>& rows) {
  if (line.Cut()) {
    budget.Spend();
    return false;
  }
  // A row costs its text plus one, so the divisor is never 0. With 9 bytes of text, a repeat of 5
  // and room for 35, each is 10 and fits is 3: 30 is taken, three rows are kept and the result is
  // false.
  const int64_t each = static_cast<int64_t>(line.Text().size()) + 1;
  const int64_t fits = std::min(repeat, budget.Room() / each);
  if (fits > 0) {
    (void)budget.Take(static_cast<std::size_t>(fits * each));
    rows.push_back({number, fits, line.Text()});
  }
  if (fits < repeat) budget.Spend();
  return fits == repeat;
}

std::string OdsCellText(TextFlow& flow, const pugi::xml_node& cell) {
  // One paragraph or heading is enough to hand the whole cell to flow; the value attributes are
  // then not consulted, even if its text is empty.
  for (const pugi::xml_node& child : cell.children()) {
    const std::string_view local = XmlLocalName(child);
    if (child.type() == pugi::node_element && (local == "p" || local == "h")) {
      return flow.CellText(cell);
    }
  }
  // A cell whose shown text was left out: its value stands for it.
  static constexpr std::array<std::string_view, 5> kValues = {"value", "date-value", "time-value",
                                                              "boolean-value", "string-value"};
  for (const std::string_view name : kValues) {
    const std::string_view value = XmlAttribute(cell, name);
    if (!value.empty()) return std::string(value);
  }
  return {};
}

bool OdsRows(const pugi::xml_node& node, TextFlow& flow, TextBudget& budget, int64_t& number,
             std::vector<SheetRow>& rows, int depth) {
  for (const pugi::xml_node& row : node.children()) {
    if (row.type() != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(row);
    if (local == "table-header-rows" || local == "table-rows" || local == "table-row-group") {
      // Nesting depth comes from the file, so the recursion is bounded. A group too deep is
      // skipped and its siblings are still read, whereas a false from inside means the budget ran
      // out and ends everything.
      if (depth < kMaxGroupDepth && !OdsRows(row, flow, budget, number, rows, depth + 1)) {
        return false;
      }
      continue;
    }
    if (local != "table-row") continue;
    RowText line(budget.Room());
    for (const pugi::xml_node& cell : row.children()) {
      const std::string_view kind = XmlLocalName(cell);
      if (cell.type() != pugi::node_element ||
          (kind != "table-cell" && kind != "covered-table-cell")) {
        continue;
      }
      // Cells covered by a merged one are added too, so that later cells keep their columns.
      line.Add(OdsCellText(flow, cell),
               ParseCount(XmlAttribute(cell, "number-columns-repeated"), 1, kMaxColumns));
    }
    const int64_t repeat = ParseCount(XmlAttribute(row, "number-rows-repeated"), 1, kMaxRows);
    if (!line.Text().empty() || line.Cut()) {
      if (!KeepRow(line, number, repeat, budget, rows)) return false;
    }
    // Rows without text are not stored but still count: after a text row 1 and an empty row
    // repeated 10 times, the next row is number 12.
    number += repeat;
  }
  return true;
}

}  // namespace

std::vector<std::string> XlsxSharedStrings(const pugi::xml_node& root) {
  std::vector<std::string> out;
  for (const pugi::xml_node& item : root.children()) {
    if (item.type() != pugi::node_element || XmlLocalName(item) != "si") continue;
    // An item without text still takes its slot; skipping it would shift the index of each later
    // string.
    AppendRuns(item, out.emplace_back());
  }
  return out;
}

bool XlsxSheetRows(const pugi::xml_node& root, const std::vector<std::string>& shared,
                   TextBudget& budget, std::vector<SheetRow>& rows) {
  int64_t number = 0;
  for (const pugi::xml_node& row : XmlChild(root, "sheetData").children()) {
    if (row.type() != pugi::node_element || XmlLocalName(row) != "row") continue;
    number = ParseCount(XmlAttribute(row, "r"), number + 1, kMaxRows);
    RowText line(budget.Room());
    for (const pugi::xml_node& cell : row.children()) {
      if (cell.type() != pugi::node_element || XmlLocalName(cell) != "c") continue;
      const std::string_view reference = XmlAttribute(cell, "r");
      // Files may omit empty cells: C5 right after A5 moves to column 2, leaving B blank.
      if (!reference.empty()) line.MoveTo(ColumnOf(reference));
      line.Add(XlsxCellText(cell, shared));
    }
    if (line.Text().empty() && !line.Cut()) continue;
    if (!KeepRow(line, number, 1, budget, rows)) return false;
  }
  return true;
}

bool OdsSheets(const pugi::xml_node& spreadsheet, int64_t limit, TextBudget& budget,
               std::vector<Sheet>& sheets) {
  TextFlow flow(kOdfText, limit);
  for (const pugi::xml_node& table : spreadsheet.children()) {
    if (table.type() != pugi::node_element || XmlLocalName(table) != "table") continue;
    Sheet& sheet = sheets.emplace_back();
    sheet.name = XmlAttribute(table, "name");
    int64_t number = 1;
    if (!OdsRows(table, flow, budget, number, sheet.rows, 0)) return false;
  }
  return true;
}

void EmitSheet(std::string_view name, const std::vector<SheetRow>& rows, ContentSink& sink) {
  const std::string prefix = "sheet " + std::string(name) + " \xC2\xB7 row ";
  for (const SheetRow& row : rows) {
    for (int64_t i = 0; i < row.repeat; ++i) {
      // Asked before each line, as one stored row may stand for up to kMaxRows lines.
      if (sink.Stopped()) return;
      sink.Line(row.text, prefix + std::to_string(row.number + i));
    }
  }
}

}  // namespace kestrune
