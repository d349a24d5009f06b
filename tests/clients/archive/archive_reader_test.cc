#include "clients/archive/archive_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_files.h"

namespace kestrune {
namespace {

using testing::FixtureBytes;

const std::string kCsv = "name,card\nasha,4111 1111 1111 1111\n";
const std::string kNotes = "write to asha.rao@example.com\n";

struct Listed {
  std::string name;
  MemberState state;
  std::string data;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& m) {
  return os << "{" << m.name << ", " << static_cast<int>(m.state) << ", " << m.data.size()
            << " bytes}";
}

Status List(std::string_view bytes, int64_t limit, std::vector<Listed>* out) {
  return ForEachArchiveMember(bytes, limit,
                              [&](std::string_view name, MemberState state, std::string_view data) {
                                out->push_back({std::string(name), state, std::string(data)});
                                return true;
                              });
}

TEST(ArchiveReader, ListsTheFilesOfEveryFormat) {
  const std::vector<Listed> both = {{"q1/customers.csv", MemberState::kRead, kCsv},
                                    {"notes.txt", MemberState::kRead, kNotes}};
  for (const char* file : {"stored.zip", "deflate.zip", "zip64.zip", "plain.tar", "plain.tar.gz",
                           "plain.tar.bz2", "plain.tar.xz", "plain.tar.zst"}) {
    std::vector<Listed> got;
    const Status s = List(FixtureBytes("archives.py", file), 1 << 20, &got);
    EXPECT_TRUE(s.Ok()) << file << ": " << s.Message();
    EXPECT_EQ(got, both) << file;  // folders and links are passed over
  }
  // 7z lists in its own order.
  std::vector<Listed> got;
  ASSERT_TRUE(List(FixtureBytes("archives.py", "plain.7z"), 1 << 20, &got).Ok());
  std::sort(got.begin(), got.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  EXPECT_EQ(got, (std::vector<Listed>{{"notes.txt", MemberState::kRead, kNotes},
                                      {"q1/customers.csv", MemberState::kRead, kCsv}}));
}

TEST(ArchiveReader, MembersThatCannotBeGivenSayWhy) {
  std::vector<Listed> got;
  ASSERT_TRUE(List(FixtureBytes("archives.py", "rules.zip"), 1 << 20, &got).Ok());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Listed{"empty.txt", MemberState::kRead, ""}));
  EXPECT_EQ(got[1].state, MemberState::kRead);
  EXPECT_EQ(got[2], (Listed{"big.txt", MemberState::kTooLarge, ""}));  // 2 MiB once expanded
  EXPECT_EQ(got[3], (Listed{"ok.txt", MemberState::kRead, kCsv}));

  got.clear();
  ASSERT_TRUE(List(FixtureBytes("archives.py", "encrypted.zip"), 1 << 20, &got).Ok());
  EXPECT_EQ(got, (std::vector<Listed>{{"notes.txt", MemberState::kEncrypted, ""}}));
}

TEST(ArchiveReader, ALimitOfExactlyTheSizeStillReads) {
  std::vector<Listed> got;
  ASSERT_TRUE(
      List(FixtureBytes("archives.py", "deflate.zip"), static_cast<int64_t>(kCsv.size()), &got)
          .Ok());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].state, MemberState::kRead);
  got.clear();
  ASSERT_TRUE(
      List(FixtureBytes("archives.py", "deflate.zip"), static_cast<int64_t>(kCsv.size()) - 1, &got)
          .Ok());
  EXPECT_EQ(got[0].state, MemberState::kTooLarge);
}

TEST(ArchiveReader, StopsWhenTold) {
  int calls = 0;
  const Status s = ForEachArchiveMember(FixtureBytes("archives.py", "deflate.zip"), 1 << 20,
                                        [&](std::string_view, MemberState, std::string_view) {
                                          ++calls;
                                          return false;
                                        });
  EXPECT_TRUE(s.Ok());
  EXPECT_EQ(calls, 1);
}

TEST(ArchiveReader, DamagedOrForeignBytesAreAnError) {
  for (const char* file : {"truncated.zip", "not-an-archive.txt"}) {
    std::vector<Listed> got;
    EXPECT_FALSE(List(FixtureBytes("archives.py", file), 1 << 20, &got).Ok()) << file;
  }
  std::vector<Listed> got;
  EXPECT_FALSE(List("", 1 << 20, &got).Ok());
}

TEST(ArchiveReader, DecompressesEachStreamWithinTheLimit) {
  for (const char* file :
       {"customers.csv.gz", "customers.csv.bz2", "customers.csv.xz", "customers.csv.zst"}) {
    const Result<std::string> out = Decompress(FixtureBytes("archives.py", file), 1 << 20);
    ASSERT_TRUE(out.Ok()) << file << ": " << out.Error();
    EXPECT_EQ(out.Value(), kCsv) << file;
    const Result<std::string> small = Decompress(FixtureBytes("archives.py", file), 10);
    ASSERT_FALSE(small.Ok()) << file;
    EXPECT_EQ(small.Error(), "larger than the size limit once expanded");
  }
  EXPECT_FALSE(Decompress("just some text\n", 1 << 20).Ok());
}

}  // namespace
}  // namespace kestrune
