#pragma once
// The text of a PDF held in memory, page by page, through poppler.

#include <functional>
#include <string_view>

#include "util/status.h"

namespace kestrune {

/// Calls onPage with the number (from 1) and the text of each page of the PDF
/// in bytes, in order, until onPage returns false. A page's text is in reading
/// order, UTF-8, its lines ended by line feeds and nothing after the last
/// line ("" for a page without text). An error when the PDF needs a password
/// ("needs a password") or is not one poppler can open ("not a readable PDF").
/// Any thread may call it; each call opens the document on its own.
Status ForEachPdfPage(std::string_view bytes,
                      const std::function<bool(int number, std::string_view text)>& onPage);

/// The process-wide set-up: poppler's own messages (about damaged files,
/// wrong passwords) go nowhere instead of to standard error. Call once, before
/// any thread calls ForEachPdfPage. (poppler's global state is made once, with
/// the first PDF read, and kept for the life of the process.)
void InitPdf();

}  // namespace kestrune
