/*
 * Checks how text is cut into numbered lines and how a scan of a whole text labels what it finds.
 * ForEachLine is called directly, then scanText runs once for each scanner in kScanners, with a
 * callback that gathers the findings. Both parts count lines from 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/scanner.h"
#include "expect.h"

namespace kestrune {
namespace {

TEST(ForEachLineTest, CutsLinesAtLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {""}},
      {"one", {"one"}},
      {"one\n", {"one", ""}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one\r", "two\r", ""}},
      {"\n\n", {"", "", ""}},
      {"a\rb", {"a\rb"}},  // a lone carriage return is no line break
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    std::size_t expectedNumber = 1;
    // The expected number goes up by one per call, so a skipped, repeated or reordered line fails
    // here even if its text is right.
    ForEachLine(c.text, [&](std::string_view line, std::size_t number) {
      EXPECT_EQ(number, expectedNumber++) << "text: " << Shown(c.text);
      got.emplace_back(line);
    });
    EXPECT_EQ(got, c.want) << "text: " << Shown(c.text);
  }
}

class ScanTextTest : public testing::TestWithParam<Scanner> {};

INSTANTIATE_TEST_SUITE_P(BothScanners, ScanTextTest, testing::ValuesIn(kScanners), ScannerName);

TEST_P(ScanTextTest, NumbersEveryLineIncludingBlankOnes) {
  const std::string source = "/srv/a&b/notes.txt";
  const std::string text =
      "intro\r\n"
      "9876543210\r\n"
      "\r\n"
      "\n"
      "\n"
      "passport A1234567 ab@x.io\n"
      "98765\n43210\n"
      "cvv\r123\n";
  std::vector<Finding> got;
  GetParam().scanText(text, source, kBoth, [&](Finding f) { got.push_back(std::move(f)); });

  auto at = [&](int line, Finding f) {
    f.source = source;
    f.location = "line " + std::to_string(line);
    return f;
  };
  const std::vector<Finding> want = {
      at(2, Phone("••••••3210")),
      at(6, Email("ab@x.io")),
      at(6, Passport("A••••567")),
      at(9, Cvv("•••")),
  };
  EXPECT_EQ(got, want);
}

TEST_P(ScanTextTest, EmptyTextGivesNothing) {
  int calls = 0;
  GetParam().scanText("", kSource, kBoth, [&](Finding) { ++calls; });
  GetParam().scanText("\n\n", kSource, kBoth, [&](Finding) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kestrune
