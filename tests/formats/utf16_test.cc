/*
 * Builds UTF-16 bytes from code units and checks how they are recognised and how they are turned
 * into UTF-8. Utf16Bytes supplies nearly all the input, in either byte order and with or without a
 * mark, and damage is then added to its result by hand. Recognition is asked of both LooksUtf16
 * and RecogniseContent, which must agree. The conversion tests call ReadUtf16 directly and compare
 * what reaches a RecordingSink, where a text arrives as a single piece without a prefix.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/content.h"
#include "formats/readers.h"
#include "formats/recording_sink.h"

namespace kestrune {
namespace {

// The bytes of UTF-16 code units, as a program writing UTF-16 stores them.
std::string Utf16Bytes(std::u16string_view units, bool bigEndian, bool mark) {
  // Works on single code units and checks nothing, so lone surrogates pass through as given. For
  // example U+00E9 is written as E9 00 in little-endian order and as 00 E9 in big-endian order.
  std::string out;
  if (mark) out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : units) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

// A text file's worth of UTF-16: long enough that the sample is all text.
const std::u16string kUtf16Text =
    u"name,card,mail\r\n"
    u"Jos\u00e9 P\u00e9rez,4539 1488 0343 6467,jose@example.com\r\n"
    u"Anna Schmidt,5105 1051 0510 5100,anna@example.de\r\n";

// The pairs of cases around a boundary fix the rule: without a mark, 90 text units in 100 are
// enough and 89 are not.
TEST(Utf16Reader, RecognisedByMarkOrByItsZeroBytes) {
  // 100 code units, the first few of them not text in either byte order.
  const auto someNotText = [](std::size_t count) {
    std::u16string units(100, u'a');
    // Both bytes of 0x0101 are 01, so the unit reads the same in either order. Steps of 9 keep the
    // largest index used, 10 * 9 = 90, inside the 100 units.
    for (std::size_t i = 0; i < count; ++i) units[i * 9] = u'\x0101';
    return Utf16Bytes(units, false, false);
  };
  std::string halfText = Utf16Bytes(kUtf16Text, false, false);
  // Four bytes are two code units, and i + 1 is the high byte of the first of them in
  // little-endian order, so every other unit leaves the range of plain text. The length is even,
  // which keeps i + 1 in bounds.
  for (std::size_t i = 0; i < halfText.size(); i += 4) halfText[i + 1] = '\x07';
  const struct {
    const char* name;
    std::string bytes;
    bool utf16;
  } cases[] = {
      {"little-endian with a mark", Utf16Bytes(kUtf16Text, false, true), true},
      {"big-endian with a mark", Utf16Bytes(kUtf16Text, true, true), true},
      {"a mark alone", "\xFF\xFE", true},
      {"little-endian without a mark", Utf16Bytes(kUtf16Text, false, false), true},
      {"big-endian without a mark", Utf16Bytes(kUtf16Text, true, false), true},
      {"a short line without a mark", Utf16Bytes(u"hi\n", false, false), true},
      {"9 in 10 code units text", someNotText(10), true},
      {"89 in 100 code units text", someNotText(11), false},
      {"every other code unit not text", halfText, false},
      {"one short unit of text", Utf16Bytes(u"h", false, false), false},
      {"an odd length without a mark", Utf16Bytes(kUtf16Text, false, false) + "x", false},
      {"a code unit 0000", Utf16Bytes(std::u16string_view(u"name,card\0,mail", 15), false, false),
       false},
      {"UTF-32 with its mark", std::string("\xFF\xFE\0\0h\0\0\0i\0\0\0", 12), false},
      {"ASCII text", "name,card\n4539 1488 0343 6467\n", false},
      {"16-bit numbers below 0x20", Utf16Bytes(u"\x01\x02\x03\x04\x05\x06\x07\x08", false, false),
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LooksUtf16(c.bytes), c.utf16) << c.name;
    // The name stays "x.txt" throughout, so a difference between cases can only come from the
    // bytes.
    EXPECT_EQ(RecogniseContent(c.bytes, "x.txt") == ContentKind::kUtf16, c.utf16) << c.name;
  }
}

TEST(Utf16Reader, ConvertedToUtf8AsOneText) {
  const std::string utf8 =
      "name,card,mail\r\n"
      "Jos\u00e9 P\u00e9rez,4539 1488 0343 6467,jose@example.com\r\n"
      "Anna Schmidt,5105 1051 0510 5100,anna@example.de\r\n";
  const struct {
    const char* name;
    // Where a "b" follows a lone surrogate the literal is split in two, because "b" is a hex digit
    // and would be taken into the escape. A surrogate without its partner becomes one U+FFFD: in
    // D83D D83D DE00 the first is replaced and the second still pairs with DE00 to give U+1F600.
    std::string bytes;
    std::string text;  ///< "" for no text at all
  } cases[] = {
      {"little-endian with a mark", Utf16Bytes(kUtf16Text, false, true), utf8},
      {"big-endian with a mark", Utf16Bytes(kUtf16Text, true, true), utf8},
      {"little-endian without a mark", Utf16Bytes(kUtf16Text, false, false), utf8},
      {"big-endian without a mark", Utf16Bytes(kUtf16Text, true, false), utf8},
      {"a surrogate pair", Utf16Bytes(u"a\U0001F600b", false, true), "a\U0001F600b"},
      {"a high surrogate alone",
       Utf16Bytes(u"a\xD83D"
                  u"b",
                  false, true),
       "a\uFFFDb"},
      {"a low surrogate alone",
       Utf16Bytes(u"a\xDE00"
                  u"b",
                  true, true),
       "a\uFFFDb"},
      {"two high surrogates, then a low one", Utf16Bytes(u"\xD83D\xD83D\xDE00", false, true),
       "\uFFFD\U0001F600"},
      {"a high surrogate last", Utf16Bytes(u"ab\xD83D", false, true), "ab\uFFFD"},
      {"an odd last byte", Utf16Bytes(u"ab", false, true) + "c", "ab\uFFFD"},
      {"a mark alone", "\xFE\xFF", ""},
  };
  for (const auto& c : cases) {
    testing::RecordingSink sink;
    ASSERT_TRUE(ReadUtf16(c.bytes, 1 << 20, sink).Ok()) << c.name;
    // A mark with nothing after it must produce no piece, which is not the same as a piece with
    // empty text.
    const std::vector<testing::RecordingSink::Piece> expected =
        c.text.empty() ? std::vector<testing::RecordingSink::Piece>{}
                       : std::vector<testing::RecordingSink::Piece>{{"text", "", c.text}};
    EXPECT_EQ(sink.pieces, expected) << c.name;
  }
}

// The converted size is 2 + 3 + 3 = 8 bytes while the three code units take only 6, so at a limit
// of 7 the units would fit and the text does not. A size equal to the limit is accepted.
TEST(Utf16Reader, TheLimitHoldsForTheConvertedText) {
  // "é" is two bytes in either form, "€" two in UTF-16 and three in UTF-8.
  const std::string bytes = Utf16Bytes(u"\u00e9\u20ac\u20ac", false, true);
  const std::string utf8 = "\u00e9\u20ac\u20ac";
  ASSERT_EQ(utf8.size(), 8u);
  const struct {
    int64_t limit;
    std::string error;
  } cases[] = {
      {8, ""},
      {7, "larger than the size limit once converted"},
      {0, "larger than the size limit once converted"},
  };
  for (const auto& c : cases) {
    testing::RecordingSink sink;
    EXPECT_EQ(ReadUtf16(bytes, c.limit, sink).Message(), c.error) << c.limit;
    // Over the limit no shortened text may be delivered.
    EXPECT_EQ(sink.pieces.size(), c.error.empty() ? 1u : 0u) << c.limit;
  }
}

}  // namespace
}  // namespace kestrune
