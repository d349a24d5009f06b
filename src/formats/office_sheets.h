#pragma once
// Spreadsheets as a CSV export gives them: one line per row that holds text,
// its cells joined by a tab, each located by its sheet's name and the row's
// own number in the sheet. Private to src/formats/.

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "formats/content.h"
#include "formats/office_flow.h"

namespace kestrune {

/// Rows beyond this many repeats of one row are passed over: the longest
/// sheet the spreadsheet programs make.
constexpr int64_t kMaxRows = 1048576;

/// A row with text, or the same row repeated.
struct SheetRow {
  int64_t number = 0;  ///< the (first) row's number in the sheet, from 1
  int64_t repeat = 1;  ///< how many rows in a row hold this text
  std::string text;
};

struct Sheet {
  std::string name;
  std::vector<SheetRow> rows;
};

/// The shared strings of a workbook (the root of xl/sharedStrings.xml), each
/// item's runs of text joined, its phonetic guide left out.
std::vector<std::string> XlsxSharedStrings(const pugi::xml_node& root);

/// Appends the rows with text of one worksheet (the root of its part) to rows:
/// strings from shared, numbers and dates as the file writes them, booleans as
/// TRUE or FALSE. False when budget ran out before the sheet's end.
bool XlsxSheetRows(const pugi::xml_node& root, const std::vector<std::string>& shared,
                   TextBudget& budget, std::vector<SheetRow>& rows);

/// Appends the tables of an OpenDocument spreadsheet (office:spreadsheet) to
/// sheets, each cell as its paragraphs show it (its value when it has none),
/// repeated cells and rows as often as they repeat. False when budget ran out.
bool OdsSheets(const pugi::xml_node& spreadsheet, int64_t limit, TextBudget& budget,
               std::vector<Sheet>& sheets);

/// Hands each of rows to sink.Line, located "sheet NAME · row N", until sink
/// asks to stop.
void EmitSheet(std::string_view name, const std::vector<SheetRow>& rows, ContentSink& sink);

}  // namespace kestrune
