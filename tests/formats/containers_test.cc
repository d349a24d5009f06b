/*
 * Checks two steps that work in sequence: RecogniseContent picks a kind from the bytes, and
 * ReadContent takes that kind with a size limit and hands what it reads to a sink. The
 * RecordingSink keeps the results as pieces of what, where and bytes, so a test can compare whole
 * lists in order. Compressed content takes two rounds, since the expanded bytes must be recognised
 * and read again to reach the files inside them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/content.h"
#include "formats/recording_sink.h"
#include "support/fixture_files.h"

namespace kestrune {
namespace {

using testing::FixtureBytes;
using testing::RecordingSink;
using Piece = RecordingSink::Piece;

// The archives read in full below are expected to hold these same two files in the same order,
// whatever their format.
const std::string kArchiveCsv = "name,card\nasha,4111 1111 1111 1111\n";
const std::string kArchiveNotes = "write to asha.rao@example.com\n";

TEST(RecogniseContent, ByTheBytesNotTheName) {
  const struct {
    const char* file;
    ContentKind kind;
  } cases[] = {
      {"stored.zip", ContentKind::kZip},
      {"zip64.zip", ContentKind::kZip},
      {"plain.tar", ContentKind::kArchive},
      {"plain.7z", ContentKind::kArchive},
      {"plain.tar.gz", ContentKind::kCompressed},
      {"customers.csv.bz2", ContentKind::kCompressed},
      {"customers.csv.xz", ContentKind::kCompressed},
      {"plain.tar.zst", ContentKind::kCompressed},
      {"not-an-archive.txt", ContentKind::kPlain},
  };
  for (const auto& c : cases) {
    const std::string bytes = FixtureBytes("archives.py", c.file);
    EXPECT_EQ(RecogniseContent(bytes, "renamed.dat"), c.kind) << c.file;
  }
  // A "From:" field alone does not make mail: with a non-header line after it the text stays
  // plain, and so does a subject without a sender. A byte order mark before "%PDF" does not hide
  // the PDF.
  const struct {
    std::string bytes;
    ContentKind kind;
  } texts[] = {
      {"%PDF-1.7\n", ContentKind::kPdf},
      {"\xEF\xBB\xBF%PDF-1.4\n", ContentKind::kPdf},
      {"From: a@example.com\r\nTo: b@example.com\r\nSubject: hi\r\n\r\nbody\r\n",
       ContentKind::kMail},
      {"Received: from x\n\tby y\nDate: Mon, 1 Jan 2024\nFrom: a@b\n\nbody\n", ContentKind::kMail},
      {"From a@b Mon Jan  1 00:00:00 2024\nFrom: a@b\nSubject: s\n\nbody\n", ContentKind::kMbox},
      {"Subject: only a subject\n\nno sender\n", ContentKind::kPlain},
      {"From: someone in a letter\nnot a header line\n", ContentKind::kPlain},
      {"name,card\nasha,4111\n", ContentKind::kPlain},
      {"", ContentKind::kPlain},
      // Cut short right after a signature: still recognised, never read past the end.
      {std::string("PK\x03\x04", 4), ContentKind::kZip},
      {std::string("PK\x03\x04", 4) + std::string(26, '\0') + "mime", ContentKind::kZip},
      {"\x1F\x8B", ContentKind::kCompressed},
  };
  for (const auto& t : texts) EXPECT_EQ(RecogniseContent(t.bytes, "x"), t.kind) << t.bytes;
}

TEST(ReadContent, ArchivesGiveTheirFilesAsMembers) {
  for (const char* file : {"stored.zip", "plain.tar", "plain.tar.xz"}) {
    const std::string bytes = FixtureBytes("archives.py", file);
    RecordingSink sink;
    ASSERT_TRUE(ReadContent(RecogniseContent(bytes, file), bytes, 1 << 20, sink).Ok()) << file;
    if (RecogniseContent(bytes, file) == ContentKind::kCompressed) {
      // The tar inside is the file itself, expanded; read again it gives the members.
      ASSERT_EQ(sink.pieces.size(), 1u) << file;
      EXPECT_EQ(sink.pieces[0].what, "member");
      EXPECT_EQ(sink.pieces[0].where, "");
      const std::string tar = sink.pieces[0].bytes;
      // The sink appends, so the expanded tar is copied out and the list cleared before the second
      // read; otherwise the comparison below would find three pieces.
      sink.pieces.clear();
      ASSERT_EQ(RecogniseContent(tar, ""), ContentKind::kArchive);
      ASSERT_TRUE(ReadContent(ContentKind::kArchive, tar, 1 << 20, sink).Ok());
    }
    EXPECT_EQ(sink.pieces, (std::vector<Piece>{{"member", "q1/customers.csv", kArchiveCsv},
                                               {"member", "notes.txt", kArchiveNotes}}))
        << file;
  }
}

TEST(ReadContent, PassedOverMembersAndBrokenArchives) {
  const std::string rules = FixtureBytes("archives.py", "rules.zip");
  RecordingSink sink;
  ASSERT_TRUE(ReadContent(ContentKind::kZip, rules, 1 << 20, sink).Ok());
  ASSERT_EQ(sink.pieces.size(), 4u);
  // A member that is passed over still reaches the sink, with its name but no bytes, and keeps its
  // place among the others.
  EXPECT_EQ(sink.pieces[2], (Piece{"skipped", "big.txt", ""}));

  RecordingSink stopped;
  stopped.stopAfter = 1;
  // A sink that stops early is no error: the read still returns Ok.
  ASSERT_TRUE(ReadContent(ContentKind::kZip, rules, 1 << 20, stopped).Ok());
  EXPECT_EQ(stopped.pieces.size(), 1u);

  RecordingSink broken;
  EXPECT_FALSE(
      ReadContent(ContentKind::kZip, FixtureBytes("archives.py", "truncated.zip"), 1 << 20, broken)
          .Ok());
}

TEST(ReadContent, PlainContentIsOneText) {
  RecordingSink sink;
  ASSERT_TRUE(ReadContent(ContentKind::kPlain, "a\nb\n", 1 << 20, sink).Ok());
  // Plain content has no inner name, so where stays empty.
  EXPECT_EQ(sink.pieces, (std::vector<Piece>{{"text", "", "a\nb\n"}}));
}

}  // namespace
}  // namespace kestrune
