#include "clients/pdf/pdf_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/fixture_files.h"

namespace kestrune {
namespace {

using PageText = std::pair<int, std::string>;

// Every page the reader is given, until it has stopAfter of them (-1: all).
Result<std::vector<PageText>> PagesOf(const std::string& bytes, int stopAfter = -1) {
  std::vector<PageText> pages;
  const Status read = ForEachPdfPage(bytes, [&](int number, std::string_view text) {
    pages.emplace_back(number, text);
    return static_cast<int>(pages.size()) != stopAfter;
  });
  if (!read.Ok()) return read;
  return pages;
}

TEST(PdfText, PagesInOrderABlankOneAsEmptyText) {
  InitPdf();
  const struct {
    const char* file;
    int stopAfter;
    std::vector<PageText> pages;
    std::string error;
  } cases[] = {
      {"one-blank.pdf", -1, {{1, ""}, {2, "Only line, on page two"}}, ""},
      {"two-pages.pdf",
       1,
       {{1,
         "Invoice for Jane Roe\nCard: 4539 1488 0343 6467\nCaf\u00e9 mail: jane.roe@example.com"}},
       ""},
      {"locked.pdf", -1, {}, "needs a password"},
  };
  for (const auto& c : cases) {
    const Result<std::vector<PageText>> pages =
        PagesOf(testing::FixtureBytes("pdf.py", c.file), c.stopAfter);
    if (!c.error.empty()) {
      EXPECT_EQ(pages.Ok() ? "" : pages.Error(), c.error) << c.file;
      continue;
    }
    ASSERT_TRUE(pages.Ok()) << c.file << ": " << pages.Error();
    EXPECT_EQ(pages.Value(), c.pages) << c.file;
  }
}

TEST(PdfText, BytesThatAreNoPdf) {
  InitPdf();
  for (const std::string& bytes :
       {std::string(), std::string("%PDF-1.4\n"), std::string("plain text, no PDF at all\n")}) {
    const Result<std::vector<PageText>> pages = PagesOf(bytes);
    EXPECT_EQ(pages.Ok() ? "" : pages.Error(), "not a readable PDF") << bytes;
  }
}

}  // namespace
}  // namespace kestrune
