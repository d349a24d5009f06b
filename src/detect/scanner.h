#pragma once
// The line and text scanner: the single entry point of detection. It takes
// text and a sink and nothing else; it does no I/O, takes no locks and keeps
// nothing between calls, so any number of threads may call it at once.

#include <cstddef>
#include <string>
#include <string_view>

#include "detect/finding.h"

namespace kestrune {

/// Scans a whole text (a file's content) line by line: calls ScanLine for
/// each line with the location "line N", N counted from 1. Lines end at each
/// line feed; a carriage return before it stays in its line.
void ScanText(std::string_view text, const std::string& source, Options options,
              const FindingSink& sink);

/// Runs every detector that options turns on over line, taken as one unit, and
/// hands each finding to sink the moment it is made, with source and location
/// copied unchanged. Findings come in detector order: "TRACK", "PAN", "CVV",
/// "EMAIL", "AADHAAR", "PHONE", "IN_TAX_PAN", "PASSPORT"; within a kind, in the
/// order the matches stand. Bytes that are not valid UTF-8 each count as one
/// character that is neither a digit nor a word character.
void ScanLine(std::string_view line, const std::string& source, const std::string& location,
              Options options, const FindingSink& sink);

/// Calls onLine(line, number) for each line of text, numbered from 1. The text
/// is cut at every line feed, which belongs to no line; a text that ends with a
/// line feed has a last, empty line, and an empty text is one empty line.
template <class OnLine>
void ForEachLine(std::string_view text, OnLine&& onLine) {
  std::size_t number = 1;
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
       lf = text.find('\n', start)) {
    onLine(text.substr(start, lf - start), number++);
    start = lf + 1;
  }
  onLine(text.substr(start), number);
}

}  // namespace kestrune
