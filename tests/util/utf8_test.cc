#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kestrune {
namespace {

std::string Hex(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// The length of the sequence at the start of the input: 0 means the first byte
// is invalid and stands alone.
TEST(Utf8Test, SequenceLengthFollowsStrictDecoding) {
  struct Case {
    std::string bytes;
    std::size_t want;
  };
  const Case cases[] = {
      {"A", 1},
      {"\x7f", 1},
      {"\xc2\x80", 2},  // U+0080, smallest two-byte
      {"\xdf\xbf", 2},  // U+07FF
      {"\xc0\x80", 0},  // overlong NUL
      {"\xc1\xbf", 0},  // overlong
      {"\xc2", 0},      // cut short
      {"\xc2"
       "A",
       0},                      // continuation missing
      {"\x80", 0},              // lone continuation byte
      {"\xe0\xa0\x80", 3},      // U+0800, smallest three-byte
      {"\xe0\x9f\xbf", 0},      // overlong three-byte
      {"\xe2\x80\xa2", 3},      // bullet
      {"\xe2\x80", 0},          // cut short
      {"\xed\x9f\xbf", 3},      // U+D7FF
      {"\xed\xa0\x80", 0},      // surrogate U+D800
      {"\xed\xbf\xbf", 0},      // surrogate U+DFFF
      {"\xee\x80\x80", 3},      // U+E000
      {"\xef\xbf\xbf", 3},      // U+FFFF
      {"\xf0\x90\x80\x80", 4},  // U+10000
      {"\xf0\x8f\xbf\xbf", 0},  // overlong four-byte
      {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"\xff", 0},
      {"\xf0\x90\x80", 0},      // cut short
      {"\xf1\x80\x41\x80", 0},  // third byte not a continuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.want) << "bytes " << Hex(c.bytes);
  }
}

TEST(Utf8Test, ReplacesEachInvalidByteAlone) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xff"
       "9876543210"
       "\xfe",
       "#9876543210#"},
      // A surrogate is three invalid bytes, not one character.
      {"a\xed\xa0\x80z", "a###z"},
      // A cut-short sequence: each of its bytes is invalid, the next valid
      // character stays.
      {"\xe2\x80"
       "\xe2\x80\xa2",
       "##\xe2\x80\xa2"},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98", "\xf0\x9f\x98\x80###"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceInvalidUtf8(c.in, '#'), c.want) << "input " << Hex(c.in);
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.want) << "input " << Hex(c.in);
  }
}

}  // namespace
}  // namespace kestrune
