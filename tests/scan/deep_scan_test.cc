#include "scan/deep_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/pdf/pdf_text.h"
#include "support/fixture_files.h"
#include "support/job_findings.h"

namespace kestrune {
namespace {

using testing::FindingsOf;
using testing::FixtureBytes;
using testing::Seen;

struct DeepOutcome {
  int64_t scanned = 0;
  int64_t skipped = 0;
  std::vector<Seen> findings;
};

DeepOutcome Deep(const std::string& source, const std::string& bytes) {
  Job job("fs", "/data");
  ScanDeep(job, source, bytes, 1 << 20, Options{true, true}, SinkFor(job));
  return {job.scanned.load(), job.skipped.load(), FindingsOf(job)};
}

const std::string kDeepCard = "411111 " + testing::kBullet6 + " 1111";
const std::string kDeepMail = "as\u2022\u2022\u2022\u2022\u2022\u2022@example.com";

TEST(ScanDeep, EachFileInsideIsASourceOfItsOwn) {
  const struct {
    const char* file;
    int64_t scanned, skipped;
    std::vector<Seen> findings;
  } cases[] = {
      // the archive and its two files
      {"deflate.zip",
       3,
       0,
       {{"/d/deflate.zip!/q1/customers.csv", "line 2", "PAN", kDeepCard},
        {"/d/deflate.zip!/notes.txt", "line 1", "EMAIL", kDeepMail}}},
      // a compressed file is the file itself, expanded
      {"customers.csv.gz", 1, 0, {{"/d/customers.csv.gz", "line 2", "PAN", kDeepCard}}},
      // the tar inside a compressed file gives the members
      {"plain.tar.zst",
       3,
       0,
       {{"/d/plain.tar.zst!/q1/customers.csv", "line 2", "PAN", kDeepCard},
        {"/d/plain.tar.zst!/notes.txt", "line 1", "EMAIL", kDeepMail}}},
      // a zip holding a tar.gz holding a text, and a text beside it
      {"nested.zip",
       4,
       0,
       {{"/d/nested.zip!/b.tar.gz!/c.txt", "line 1", "EMAIL", kDeepMail},
        {"/d/nested.zip!/top.txt", "line 2", "PAN", kDeepCard}}},
      // three containers deep are read; the fourth is taken as it is: binary, skipped
      {"l1.zip", 3, 1, {}},
      // empty, binary and too large once expanded are skipped, as files are
      {"rules.zip", 2, 3, {{"/d/rules.zip!/ok.txt", "line 2", "PAN", kDeepCard}}},
      // an encrypted file inside is skipped; the archive itself was read
      {"encrypted.zip", 1, 1, {}},
      // not an archive after all: a text like any other
      {"not-an-archive.txt", 1, 0, {}},
  };
  for (const auto& c : cases) {
    const DeepOutcome got = Deep(std::string("/d/") + c.file, FixtureBytes("archives.py", c.file));
    EXPECT_EQ(got.scanned, c.scanned) << c.file;
    EXPECT_EQ(got.skipped, c.skipped) << c.file;
    EXPECT_EQ(got.findings, c.findings) << c.file;
  }
}

// Each reader hands its files on to the next: a workbook attached to a
// message in a zip; text exported in UTF-16, with and without a byte-order mark.
TEST(ScanDeep, ReadersHandOnToEachOther) {
  const DeepOutcome mail = Deep("/d/mail.zip", FixtureBytes("mixed.py", "mail.zip"));
  const std::string eml = "/d/mail.zip!/inbox/q1.eml";
  EXPECT_EQ(
      mail.findings,
      (std::vector<Seen>{{eml, "line 1", "EMAIL", "fi\u2022\u2022\u2022\u2022\u2022@example.com"},
                         {eml, "line 2", "EMAIL", "au\u2022\u2022\u2022@example.com"},
                         {eml + "!/book.xlsx", "sheet Q1 \u00b7 row 2", "PAN", kDeepCard}}));
  EXPECT_EQ(mail.scanned, 3);  // the zip, the message, the workbook
  EXPECT_EQ(mail.skipped, 0);
  for (const char* file : {"export-utf16le.txt", "export-utf16be-nobom.txt"}) {
    const DeepOutcome text = Deep(std::string("/d/") + file, FixtureBytes("mixed.py", file));
    EXPECT_EQ(text.scanned, 1) << file;
    EXPECT_EQ(text.findings,
              (std::vector<Seen>{{std::string("/d/") + file, "line 2", "PAN", kDeepCard}}))
        << file;
  }
}

// Documents are one source each; one that cannot be opened is skipped.
TEST(ScanDeep, DocumentsCountOnce) {
  InitPdf();  // as the program does: poppler's messages go nowhere
  const struct {
    const char* script;
    const char* file;
    int64_t scanned, skipped;
  } cases[] = {
      {"pdf.py", "two-pages.pdf", 1, 0},  {"pdf.py", "locked.pdf", 0, 1},  // needs a password
      {"office.py", "letter.docx", 1, 0}, {"office.py", "book.xlsx", 1, 0},
      {"mail.py", "plain.eml", 1, 0},
  };
  for (const auto& c : cases) {
    const DeepOutcome got = Deep(std::string("/d/") + c.file, FixtureBytes(c.script, c.file));
    EXPECT_EQ(got.scanned, c.scanned) << c.file;
    EXPECT_EQ(got.skipped, c.skipped) << c.file;
    if (c.scanned == 0) {
      EXPECT_TRUE(got.findings.empty()) << c.file;
    }
  }
}

TEST(ScanDeep, PlainFilesAsWithoutIt) {
  const DeepOutcome text = Deep("/d/a.txt", "card 4111 1111 1111 1111\n");
  EXPECT_EQ(text.scanned, 1);
  EXPECT_EQ(text.findings, (std::vector<Seen>{{"/d/a.txt", "line 1", "PAN", kDeepCard}}));
  const DeepOutcome binary = Deep("/d/a.bin", std::string("\x01\x00\x02 4111 1111 1111 1111", 23));
  EXPECT_EQ(binary.scanned, 0);
  EXPECT_EQ(binary.skipped, 1);
  EXPECT_TRUE(binary.findings.empty());
}

TEST(ScanDeep, ADamagedArchiveIsSkipped) {
  const std::string zip = FixtureBytes("archives.py", "deflate.zip");
  // The first local header stands, its data and the rest are noise: the file
  // it names is skipped, and so is the archive.
  const DeepOutcome got = Deep("/d/bad.zip", zip.substr(0, 30) + std::string(200, '\x07'));
  EXPECT_EQ(got.scanned, 0);
  EXPECT_EQ(got.skipped, 2);
  EXPECT_TRUE(got.findings.empty());
}

}  // namespace
}  // namespace kestrune
