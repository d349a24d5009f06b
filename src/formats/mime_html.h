#pragma once
// HTML as the text a reader of the page would see.

#include <string>
#include <string_view>

namespace kestrune {

/// The text of an HTML document or fragment (UTF-8): tags, comments and the
/// contents of script and style dropped, character references decoded, runs
/// of blanks and line ends folded to one space outside <pre>, a line break
/// at each <br> and around each block element (paragraph, heading, list
/// item, table row...), a tab before each table cell after a row's first.
/// Lines end with "\n", without trailing blanks; nothing follows the last.
/// Reads any bytes at all in one pass.
std::string HtmlToText(std::string_view html);

}  // namespace kestrune
