/*
 * Runs PDF fixtures through the reader and compares the pieces left in a RecordingSink with the
 * known text of two pages. InitPdf is called at the start of each test, before any read. The first
 * test goes through RecogniseContent and ReadContent, and the others call ReadPdf directly to try
 * the size limit, a stopped sink and damaged bytes. A refused file is expected to leave the sink
 * empty, and the tests that capture standard error expect nothing on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clients/pdf/pdf_text.h"
#include "formats/content.h"
#include "formats/readers.h"
#include "formats/recording_sink.h"
#include "support/fixture_files.h"

namespace kestrune {
namespace {

using PdfPiece = testing::RecordingSink::Piece;

const std::string kPdfPageOne =
    "Invoice for Jane Roe\nCard: 4539 1488 0343 6467\nCaf\u00e9 mail: jane.roe@example.com";
const std::string kPdfPageTwo = "First line on page two\nSecond line 5105 1051 0510 5100";
// The page number travels in the prefix, apart from the text, so it takes no part in the sizes the
// limit test adds up.
const std::vector<PdfPiece> kTwoPages = {{"text", "page 1 · ", kPdfPageOne},
                                         {"text", "page 2 · ", kPdfPageTwo}};

// Pages are numbered by their place in the file: in one-blank.pdf the blank page sends no piece,
// yet the next one is still "page 2". The locked file must be recognised as a PDF although it
// cannot be read.
TEST(PdfReader, EachPageIsOneTextInReadingOrder) {
  InitPdf();
  const struct {
    const char* file;
    std::vector<PdfPiece> pieces;
    std::string error;
  } cases[] = {
      {"two-pages.pdf", kTwoPages, ""},
      // Only an owner password: anyone may open it, so it is read.
      {"owner-only.pdf", kTwoPages, ""},
      {"one-blank.pdf", {{"text", "page 2 · ", "Only line, on page two"}}, ""},
      {"locked.pdf", {}, "needs a password"},
  };
  for (const auto& c : cases) {
    const std::string bytes = testing::FixtureBytes("pdf.py", c.file);
    ASSERT_EQ(RecogniseContent(bytes, c.file), ContentKind::kPdf) << c.file;
    testing::RecordingSink sink;
    const Status read = ReadContent(ContentKind::kPdf, bytes, 1 << 20, sink);
    EXPECT_EQ(read.Message(), c.error) << c.file;
    EXPECT_EQ(sink.pieces, c.pieces) << c.file;
  }
}

// The limit applies to the sum over the pages, and a sum equal to it is accepted. The last case
// has room for page one alone and still expects no pieces, so the reader must know the total
// before it delivers the first page.
TEST(PdfReader, TextOverTheLimitSkipsTheWholeFile) {
  InitPdf();
  const std::string bytes = testing::FixtureBytes("pdf.py", "two-pages.pdf");
  const auto total = static_cast<int64_t>(kPdfPageOne.size() + kPdfPageTwo.size());
  const struct {
    int64_t limit;
    std::vector<PdfPiece> pieces;
    std::string error;
  } cases[] = {
      {total, kTwoPages, ""},
      {total - 1, {}, "larger than the size limit once converted"},
      {static_cast<int64_t>(kPdfPageOne.size()), {}, "larger than the size limit once converted"},
  };
  for (const auto& c : cases) {
    testing::RecordingSink sink;
    EXPECT_EQ(ReadPdf(bytes, c.limit, sink).Message(), c.error) << c.limit;
    EXPECT_EQ(sink.pieces, c.pieces) << c.limit;
  }
}

// With stopAfter at 1 the sink reports a stop as soon as page one is in; page two must not follow,
// and the read still counts as a success.
TEST(PdfReader, StopsBetweenPagesWhenTheScanStops) {
  InitPdf();
  testing::RecordingSink sink;
  sink.stopAfter = 1;
  EXPECT_TRUE(ReadPdf(testing::FixtureBytes("pdf.py", "two-pages.pdf"), 1 << 20, sink).Ok());
  EXPECT_EQ(sink.pieces, std::vector<PdfPiece>{kTwoPages[0]});
}

TEST(PdfReader, DamagedFilesEndQuietly) {
  InitPdf();
  const std::string whole = testing::FixtureBytes("pdf.py", "two-pages.pdf");
  const struct {
    const char* name;
    std::string bytes;
    // False for the inputs with altered bytes, where recovered text could differ from the original
    // and is not compared.
    bool cut;  ///< the whole file cut short: what is read is as the whole file has it
  } cases[] = {
      {"header only", "%PDF-1.4\n", true},
      {"garbage after the header", "%PDF-1.7\n" + std::string(3000, '\x9c') + "endobj", false},
      {"first half", whole.substr(0, whole.size() / 2), true},
      {"no cross-reference table", whole.substr(0, whole.find("xref")), true},
      {"every tenth byte flipped",
       [&] {
         std::string s = whole;
         // Starting at 9 leaves the first nine bytes, enough for a "%PDF-1.x" header and its line
         // end, so the damage falls on the contents.
         for (std::size_t i = 9; i < s.size(); i += 10) s[i] = static_cast<char>(~s[i]);
         return s;
       }(),
       false},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    testing::RecordingSink sink;
    ::testing::internal::CaptureStderr();
    const Status read = ReadPdf(c.bytes, 1 << 20, sink);
    // poppler's complaints about the file are not the scanner's output.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    // Either outcome is allowed for damaged input. A failure must carry this one message and leave
    // nothing in the sink.
    if (!read.Ok()) {
      EXPECT_EQ(read.Message(), "not a readable PDF") << c.name;
      EXPECT_TRUE(sink.pieces.empty()) << c.name;
      continue;
    }
    if (!c.cut) continue;
    // What poppler recovers is some of the pages, each as the whole file has it.
    for (const PdfPiece& p : sink.pieces) {
      // The whole piece is compared, prefix included, so a page recovered under the wrong number
      // fails too. Finding no pages at all passes.
      EXPECT_NE(std::find(kTwoPages.begin(), kTwoPages.end(), p), kTwoPages.end())
          << c.name << ": " << p.where << p.bytes;
    }
  }
}

// The refusal must reach the caller through the status alone.
TEST(PdfReader, AWrongPasswordIsNotWrittenToStandardError) {
  InitPdf();
  const std::string bytes = testing::FixtureBytes("pdf.py", "locked.pdf");
  ::testing::internal::CaptureStderr();
  testing::RecordingSink sink;
  EXPECT_EQ(ReadPdf(bytes, 1 << 20, sink).Message(), "needs a password");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kestrune
