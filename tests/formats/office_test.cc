// The office readers on documents written by tests/fixtures/office.py: the
// exact lines and locations each gives, parts that cannot be read, the size
// limit, and what is no office document at all.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/readers.h"
#include "formats/recording_sink.h"
#include "support/fixture_files.h"

namespace kestrune::testing {
namespace {

using OfficeReader = Status (*)(std::string_view, int64_t, ContentSink&);

// 1,048,576 bytes, roomy enough that a case using it is not meant to hit the limit; the cases
// about the limit itself carry a smaller figure of their own.
constexpr int64_t kOfficeLimit = 1 << 20;

// One read that must succeed. A part that could not be read shows up as a "skipped" entry in seen,
// not as a failed status.
struct OfficeCase {
  const char* file;
  OfficeReader read;
  int64_t limit;
  std::vector<std::string> seen;  ///< as OfficeSeen gives it
};

// What sink was given, one string per piece, a text split into its lines:
// "text: LINE", "line LOCATION: LINE", "skipped NAME".
std::vector<std::string> OfficeSeen(const RecordingSink& sink) {
  // Flattening the pieces makes a mismatch readable line by line, but it hides how many Text calls
  // a document took, so ExpectOfficeCases checks that separately.
  std::vector<std::string> out;
  for (const RecordingSink::Piece& p : sink.pieces) {
    if (p.what == "text") {
      std::size_t at = 0;
      for (;;) {
        // The line is pushed before the test for the end, so a text of "a\n" gives "text: a" and
        // then "text: ", and an empty text still gives one "text: ". On the last line end is npos,
        // and substr cuts the oversized count down to what is left.
        const std::size_t end = p.bytes.find('\n', at);
        out.push_back("text" + (p.where.empty() ? "" : " " + p.where) + ": " +
                      p.bytes.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
      }
    } else if (p.what == "line") {
      out.push_back("line " + p.where + ": " + p.bytes);
    } else {
      // The bytes are left out here, so a "member" piece would appear by its name alone and fail
      // the comparison with any list that does not expect it.
      out.push_back(p.what + " " + p.where);
    }
  }
  return out;
}

// The ASSERT inside the loop returns from this helper, so a read that fails leaves the later cases
// of the same list unrun; a wrong line is only recorded and the loop goes on.
void ExpectOfficeCases(const std::vector<OfficeCase>& cases) {
  for (const OfficeCase& c : cases) {
    SCOPED_TRACE(c.file);
    RecordingSink sink;
    const Status status = c.read(FixtureBytes("office.py", c.file), c.limit, sink);
    ASSERT_TRUE(status.Ok()) << status.Message();
    EXPECT_EQ(OfficeSeen(sink), c.seen);
    // Of("text") counts the pieces before they are split into lines. A reader that sent two texts
    // of one line each would pass the comparison above and fail here.
    EXPECT_LE(sink.Of("text").size(), 1u) << "a document's lines come as one text";
  }
}

// The lines of the Word document and of the Writer document, which hold the
// same things in their own markup.
const std::vector<std::string> kLetterBody = {
    "text: Customer: Ann Example",
    "text: Card 4111 1111 1111 1111 on file",
    "text: Ref\tA-17",
    "text: Second line",
    "text: Account 12345678 page 1",
    "text: ",
    "text: Name\tIBAN\tNote",
    "text: Bob\t\ttwo lines",
    "text: Eve\tDE89 3704 0044 0532 0130 00",
    "text: Anchor",
    "text: Boxed 5555",
    "text: See note and comment",
    "text: 078-05-1120",
};

// Keeps the order of the parts and adds nothing between them, so the order of the arguments is the
// order in which a reader must deliver the text.
std::vector<std::string> OfficeJoin(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The order checked is body, headers, footers, notes, and last the names of skipped parts,
// wherever the unread part would have stood. With the limit at 2000 the body is skipped and the
// parts after it are still read, so one part that is too large does not end the reading.
TEST(OfficeReaderTest, WordAndWriterDocumentsGiveTheirTextLineByLine) {
  const std::vector<std::string> notes = {
      "text: Footnote: passport X1234567",
      "text: Endnote: ref 42",
      "text: Comment: call +1 202 555 0143",
  };
  // Shared by both formats. "Header ten" stands apart because only the Word cases expect it, and
  // it follows "Header two", which an ordering of part names as plain text would reverse.
  const std::vector<std::string> headers = {"text: Header: CONFIDENTIAL", "text: Header two"};
  ExpectOfficeCases({
      {"letter.docx", ReadOoxml, kOfficeLimit,
       OfficeJoin({kLetterBody, headers, {"text: Header ten", "text: Footer 1"}, notes})},
      {"damaged-header.docx", ReadOoxml, kOfficeLimit,
       OfficeJoin({kLetterBody,
                   {"text: Header two", "text: Header ten", "text: Footer 1"},
                   notes,
                   {"skipped word/header1.xml"}})},
      // Every part but the body fits in 2000 bytes.
      {"letter.docx", ReadOoxml, 2000,
       OfficeJoin({headers,
                   {"text: Header ten", "text: Footer 1"},
                   notes,
                   {"skipped word/document.xml"}})},
      {"names-only.docx", ReadOoxml, kOfficeLimit, {"text: Only the body"}},
      {"report.odt", ReadOdf, kOfficeLimit,
       OfficeJoin({{"text: Report", "text: Card 4111 1111 1111 1111 ok", "text: Padded words",
                    "text: Two   gaps\ttabbed", "text: next line", "text: See note here",
                    "text: End", "text: Commented text", "text: Account 12345678",
                    "text: First item", "text: Second item", "text: Name\tIBAN\tNote",
                    "text: Bob\t\ttwo lines", "text: Eve\tDE89 3704 0044 0532 0130 00",
                    "text: Anchor", "text: Boxed 5555", "text: "},
                   headers,
                   {"text: Footer 1"},
                   notes})},
  });
}

// Losing styles.xml costs the headers and footers but not the body or the notes, and the read
// still succeeds with the lost part named.
TEST(OfficeReaderTest, DamagedStylesLeaveTheWriterTextWithoutHeaders) {
  RecordingSink sink;
  ASSERT_TRUE(ReadOdf(FixtureBytes("office.py", "damaged-styles.odt"), kOfficeLimit, sink).Ok());
  const std::vector<std::string> seen = OfficeSeen(sink);
  // front() and back() below are undefined on an empty vector, so this has to end the test rather
  // than only record a failure.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "text: Report");
  EXPECT_EQ(seen.back(), "skipped styles.xml");
  for (const std::string& line : seen) {
    EXPECT_EQ(line.find("Header"), std::string::npos) << line;
    EXPECT_EQ(line.find("Footer 1"), std::string::npos) << line;
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "text: Footnote: passport X1234567"), seen.end());
}

// The two decks place the speaker's note differently: after the table rows in the pptx case,
// before them in the odp case. The lists are therefore written out for each format instead of
// shared.
TEST(OfficeReaderTest, SlidesGiveTheirParagraphsInDeckOrderWithNotes) {
  ExpectOfficeCases({
      {"deck.pptx",
       ReadOoxml,
       kOfficeLimit,
       {"text: Quarterly review", "text: Card 5555 5555 5555 4444", "text: Line one",
        "text: Line two", "text: Name\tPhone", "text: Ann\t+44 20 7946 0958",
        "text: Speaker: mention IBAN GB82 WEST 1234 5698 7654 32", "text: Contact: ann@example.com",
        "text: Orphan note"}},
      {"deck.odp",
       ReadOdf,
       kOfficeLimit,
       {"text: Quarterly review", "text: Card 5555 5555 5555 4444", "text: Line one",
        "text: Line two", "text: Shape text",
        "text: Speaker: mention IBAN GB82 WEST 1234 5698 7654 32", "text: Name\tPhone",
        "text: Ann\t+44 20 7946 0958", "text: Slide comment 77"}},
  });
}

// The bytes C2 B7 are the UTF-8 form of the middle dot. Row numbers are the sheet's own, so rows
// without text leave a gap, as from 2 to 5. Empty cells before a filled one keep their tabs: in
// row 5 "Bob", "42" and "#N/A" stand in the first, third and fifth columns.
std::vector<std::string> OfficeQ1Rows() {
  return {
      "line sheet Q1 \xC2\xB7 row 1: Name\tCard\tPaid",
      "line sheet Q1 \xC2\xB7 row 2: Ann\t4111 1111 1111 1111\tTRUE\t1234.5",
      "line sheet Q1 \xC2\xB7 row 5: Bob\t\t42\t\t#N/A",
      "line sheet Q1 \xC2\xB7 row 6: two lines\t2",
      "line sheet Q1 \xC2\xB7 row 7: \tFALSE",
  };
}

// Sheets come in workbook order, with a damaged one named after the rows that could be read. In
// bare.xlsx sheet9 must come before sheet10, which sorting the names as plain text would turn
// round.
TEST(OfficeReaderTest, SpreadsheetsGiveOneLinePerRowWithText) {
  // The row of repeated.ods: 16384 cells of "9".
  std::string nines = "9";
  // Starting at 1 accounts for the cell already in the string, giving 16384 nines and 16383 tabs,
  // 32767 bytes. The limit used below is 2 * 32768 + 100 = 65636, which leaves 100 bytes after two
  // rows, far too few for a third.
  for (int i = 1; i < 16384; ++i) nines += "\t9";
  ExpectOfficeCases({
      {"book.xlsx", ReadOoxml, kOfficeLimit,
       OfficeJoin({OfficeQ1Rows(),
                   {"line sheet Q2 data \xC2\xB7 row 1: Total\t4.1111111111111E+15",
                    "line sheet Q2 data \xC2\xB7 row 2: x"}})},
      {"damaged-sheet.xlsx", ReadOoxml, kOfficeLimit,
       OfficeJoin({OfficeQ1Rows(), {"skipped xl/worksheets/sheet1.xml"}})},
      {"bare.xlsx",
       ReadOoxml,
       kOfficeLimit,
       {"line sheet sheet9 \xC2\xB7 row 1: 9", "line sheet sheet10 \xC2\xB7 row 2: \tten"}},
      {"sheets.ods",
       ReadOdf,
       kOfficeLimit,
       {"line sheet Q1 \xC2\xB7 row 1: Name\tCard",
        "line sheet Q1 \xC2\xB7 row 2: Ann\t4.11111E+15\t\t\t$1,234.50",
        "line sheet Q1 \xC2\xB7 row 5: x\tx\tx", "line sheet Q1 \xC2\xB7 row 6: x\tx\tx",
        "line sheet Q1 \xC2\xB7 row 7: 42\tmerged\t\tafter",
        "line sheet Q1 \xC2\xB7 row 8: grouped", "line sheet Q2 data \xC2\xB7 row 4: \t\tc4"}},
      // Two rows fit in the limit; the rest of the sheet is passed over.
      {"repeated.ods",
       ReadOdf,
       2 * (static_cast<int64_t>(nines.size()) + 1) + 100,
       {"line sheet Big \xC2\xB7 row 1: " + nines, "line sheet Big \xC2\xB7 row 2: " + nines,
        "skipped content.xml"}},
  });
}

// Stopping is not an error: the status stays Ok, and no "skipped" piece is added for what was left
// unread.
TEST(OfficeReaderTest, ReadingEndsWhenTheSinkStops) {
  struct StopCase {
    const char* file;
    OfficeReader read;
    // Spreadsheets send a piece per row and can be stopped midway. The text documents send their
    // lines as one piece, so the case that shows them stopping is 0, where the sink is stopped
    // from the outset.
    int stopAfter;
  };
  const StopCase cases[] = {
      {"book.xlsx", ReadOoxml, 2},
      {"sheets.ods", ReadOdf, 3},
      {"letter.docx", ReadOoxml, 0},
      {"report.odt", ReadOdf, 0},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.file);
    RecordingSink sink;
    sink.stopAfter = c.stopAfter;
    ASSERT_TRUE(c.read(FixtureBytes("office.py", c.file), kOfficeLimit, sink).Ok());
    // An exact count catches both a reader that sends one more piece after the stop and one that
    // gives up too early.
    EXPECT_EQ(sink.pieces.size(), static_cast<std::size_t>(c.stopAfter));
  }
}

// A refusal has to come before anything is delivered, so the sink must be empty as well as the
// status failed.
TEST(OfficeReaderTest, RefusesWhatItCannotRead) {
  struct RefuseCase {
    const char* file;  ///< a fixture, or "" for bytes that are no zip
    OfficeReader read;
    std::string_view error;  ///< the start of the error
  };
  const RefuseCase cases[] = {
      {"plain.zip", ReadOoxml, "not an office document"},
      {"plain.zip", ReadOdf, "not an office document"},
      {"chart.odc", ReadOdf, "not an office document"},
      {"broken.docx", ReadOoxml, "damaged office document"},
      {"broken.ods", ReadOdf, "damaged office document"},
      {"", ReadOoxml, ""},  // the archive reader's own words
      {"", ReadOdf, ""},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.file);
    RecordingSink sink;
    const std::string bytes =
        *c.file != '\0' ? FixtureBytes("office.py", c.file) : "PK\x03\x04 and nothing more";
    const Status status = c.read(bytes, kOfficeLimit, sink);
    ASSERT_FALSE(status.Ok());
    // Only the start is compared, so a reader may add detail after it. An empty expected error
    // compares "" with "" and so accepts any message.
    EXPECT_EQ(status.Message().substr(0, c.error.size()), c.error) << status.Message();
    EXPECT_TRUE(sink.pieces.empty());
  }
}

}  // namespace
}  // namespace kestrune::testing
