#include "clients/pdf/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <memory>
#include <string>

namespace kestrune {
namespace {

void Quiet(const std::string& /*message*/, void* /*closure*/) {}

// The smallest whole PDF: one empty page, with an exact cross-reference table.
constexpr std::string_view kEmptyPdf =
    "%PDF-1.4\n"
    "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
    "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
    "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>\nendobj\n"
    "xref\n0 4\n"
    "0000000000 65535 f \n"
    "0000000009 00000 n \n"
    "0000000054 00000 n \n"
    "0000000105 00000 n \n"
    "trailer\n<</Size 4/Root 1 0 R>>\nstartxref\n166\n%%EOF\n";

// poppler ends a page's text with a line feed and a form feed.
std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == '\r' ||
                           text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}

// poppler sets its global state up when the first document opens and tears it
// down when the last one closes, which costs ~2 ms per PDF scanned one after
// another; one small document, opened with the first PDF read and kept open
// until the process ends, keeps that state.
void KeepPopplerState() {
  static const std::unique_ptr<poppler::document> kKeepAlive(
      poppler::document::load_from_raw_data(kEmptyPdf.data(), static_cast<int>(kEmptyPdf.size())));
}

}  // namespace

void InitPdf() { poppler::set_debug_error_function(Quiet, nullptr); }

Status ForEachPdfPage(std::string_view bytes,
                      const std::function<bool(int number, std::string_view text)>& onPage) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return Status::Error("PDF too large");
  KeepPopplerState();
  const std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) return Status::Error("not a readable PDF");
  // A locked document answers nothing else safely (its page count crashes).
  if (doc->is_locked()) return Status::Error("needs a password");
  const int count = doc->pages();
  for (int i = 0; i < count; ++i) {
    const std::unique_ptr<poppler::page> page(doc->create_page(i));
    std::string text;
    if (page) {
      const poppler::byte_array utf8 =
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      text.assign(utf8.begin(), utf8.end());
    }
    if (!onPage(i + 1, TrimEnd(text))) break;
  }
  return OkStatus();
}

}  // namespace kestrune
