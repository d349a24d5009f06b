// PDF: the text of each page, located by page and line.
#include <string>
#include <utility>
#include <vector>

#include "clients/pdf/pdf_text.h"
#include "formats/readers.h"

namespace kestrune {

Status ReadPdf(std::string_view bytes, int64_t limit, ContentSink& sink) {
  // The whole text is gathered before any of it goes out, so a PDF whose text
  // runs over the limit is skipped whole rather than read in part.
  std::vector<std::pair<int, std::string>> pages;
  int64_t size = 0;
  bool tooLarge = false;
  const Status read = ForEachPdfPage(bytes, [&](int number, std::string_view text) {
    if (sink.Stopped()) return false;
    size += static_cast<int64_t>(text.size());
    if (size > limit) {
      tooLarge = true;
      return false;
    }
    if (!text.empty()) pages.emplace_back(number, text);
    return true;
  });
  if (!read.Ok()) return read;
  if (tooLarge) return Status::Error("larger than the size limit once converted");
  for (const auto& [number, text] : pages) {
    if (sink.Stopped()) break;
    sink.Text(text, "page " + std::to_string(number) + " · ");
  }
  return OkStatus();
}

}  // namespace kestrune
