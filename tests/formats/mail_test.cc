/*
 * Checks mail reading from whole messages down to the decoders beneath it. ReadMail and ReadMbox
 * hand a sink up to one text piece per message, holding header fields and text parts joined by
 * blank lines, then the attachments as members; parts over the size or depth limit come as
 * skipped. The later tests call the base64, quoted-printable, encoded-word, parameter, charset and
 * HTML functions directly with small tables. The fixture tests share expected strings built by the
 * helpers at the top, so a change to one reaches several cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/content.h"
#include "formats/mime_charset.h"
#include "formats/mime_decode.h"
#include "formats/mime_header.h"
#include "formats/mime_html.h"
#include "formats/readers.h"
#include "formats/recording_sink.h"
#include "support/fixture_files.h"

namespace kestrune {
namespace {

using MailPiece = testing::RecordingSink::Piece;

// Lines joined with line feeds, as the mail reader hands a message's text.
std::string MailLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (const std::string_view line : lines) {
    // The line feed goes in only once out holds something, so an empty first line would vanish,
    // while an empty line further on gives the blank line between header and body.
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// A message's header fields as Python's email package writes them.
std::string PythonHeader(std::string_view from, std::string_view subject, std::string_view id,
                         std::string_view mimeFields) {
  return MailLines({"From: " + std::string(from), "To: Ops <ops@example.org>",
                    "Subject: " + std::string(subject), "Date: Tue, 02 Jan 2024 10:00:00 +0000",
                    "Message-ID: <" + std::string(id) + "@example.com>", mimeFields});
}

const std::string kMailCsv = "name,card\njane,4539 1488 0343 6467\n";
// The length is given because the literal holds zero bytes, at which a plain C string would end.
// With the 32 bytes 0 to 31 added, the image has 48 bytes, which puts it over the 40-byte limit
// used further down.
const std::string kMailPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + [] {
  std::string bytes;
  for (int i = 0; i < 32; ++i) bytes += static_cast<char>(i);
  return bytes;
}();

const std::string kPlainPart =
    "Hello Jane,\nyour card 4539 1488 0343 6467 was charged.\n"
    "Caf\u00e9 = caf\u00e9, and a line long enough that quoted-printable has to break it with a "
    "soft line break somewhere along the way.";
const std::string kHtmlPart =
    MailLines({"Receipt", "Hello Jane,", "Card: 5105 1051 0510 5100 & more", "Name\tMail",
               "Jane\tjane@example.com", "", "Bye"});
const std::string kOuterHeader =
    PythonHeader("Jane Roe <jane.roe@example.com>", "Rechnung f\u00fcr M\u00fcller", "rechnung",
                 "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"outer-mixed\"");
// A message inside a message puts its header and body into the outer text as one more block.
const std::string kForwarded =
    PythonHeader("Bob <bob@example.net>", "Forwarded order", "forwarded",
                 "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"inner-mixed\"") +
    "\n\nOrder 77 for bob@example.net";

std::string TextBlocks(std::initializer_list<std::string_view> blocks) {
  std::string out;
  for (const std::string_view b : blocks) {
    if (!out.empty()) out += "\n\n";
    out += b;
  }
  return out;
}

TEST(MailReader, FixturesGiveTheirTextAndAttachments) {
  const std::string plainHeaders =
      "Content-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: 7bit\n"
      "MIME-Version: 1.0";
  // For a single message, where is empty for the text, while each message of a mailbox gets
  // "message N · " there and its attachments the path "message N/name". An unnamed attachment is
  // named after its part number, as with "part 5".
  const struct {
    const char* file;
    ContentKind kind;
    std::vector<MailPiece> pieces;
  } cases[] = {
      {"multipart.eml",
       ContentKind::kMail,
       {{"text", "",
         TextBlocks(
             {kOuterHeader, kPlainPart, kHtmlPart, "Gr\u00fc\u00dfe aus K\u00f6ln", kForwarded})},
        {"member", "customers.csv", kMailCsv},
        {"member", "\u00dcbersicht.txt", "Kontonummer 12345\n"},
        {"member", "part 5", kMailPng},
        {"member", "ticket.bin", "ticket 9\n"}}},
      {"charsets.eml",
       ContentKind::kMail,
       {{"text", "",
         TextBlocks({PythonHeader("Ann <ann@example.com>", "Charsets", "charsets",
                                  "MIME-Version: 1.0\nContent-Type: multipart/mixed; "
                                  "boundary=\"charsets\""),
                     "\u201cQuoted\u201d \u20ac 12 \u2013 na\u00efve",
                     "UTF-16 text 4539 1488 0343 6467", "\u041f\u0440\u0438\u0432\u0435\u0442"})}}},
      {"plain.eml",
       ContentKind::kMail,
       {{"text", "",
         MailLines({"From: Old Client <old@example.com>", "To: ops@example.org",
                    "Subject: A subject that goes on  over two lines",
                    "Date: Tue, 02 Jan 2024 10:00:00 +0000", "", "Card 4539 1488 0343 6467", "-- ",
                    "Old Client"})}}},
      {"box.mbox",
       ContentKind::kMbox,
       {{"text", "message 1 · ",
         PythonHeader("One <one@example.com>", "First", "first", plainHeaders) + "\n\nBody one"},
        {"text", "message 2 · ",
         PythonHeader("Two <two@example.com>", "Second", "second", plainHeaders) +
             "\n\nBody two\n\nFrom the desk of Two: 5105 1051 0510 5100"},
        {"text", "message 3 · ",
         PythonHeader("Three <three@example.com>", "Third", "third",
                      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"third\"") +
             "\n\nBody three"},
        {"member", "message 3/notes.txt", "call 555 0100\n"}}},
  };
  for (const auto& c : cases) {
    const std::string bytes = testing::FixtureBytes("mail.py", c.file);
    ASSERT_EQ(RecogniseContent(bytes, "renamed.dat"), c.kind) << c.file;
    testing::RecordingSink sink;
    ASSERT_TRUE(ReadContent(c.kind, bytes, 1 << 20, sink).Ok()) << c.file;
    // The count is asserted first, since the loop below indexes sink.pieces by the expected list
    // and would read past the end of a shorter one.
    ASSERT_EQ(sink.pieces.size(), c.pieces.size()) << c.file;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(sink.pieces[i], c.pieces[i]) << c.file << " piece " << i << "\n"
                                             << sink.pieces[i].bytes;
    }
  }
}

TEST(MailReader, PartsLargerThanTheLimitArePassedOver) {
  const std::string bytes = testing::FixtureBytes("mail.py", "multipart.eml");
  testing::RecordingSink sink;
  // Larger than 40 bytes decoded: the plain and HTML texts and the PNG.
  ASSERT_TRUE(ReadMail(bytes, 40, sink).Ok());
  // The limit holds for each decoded part and not for the joined text, which is itself longer than
  // 40 bytes. The CSV has 35 bytes and stays; the image has 48 and is passed over. Skipped parts
  // keep their place in part order and leave their text out of the first piece.
  const std::vector<MailPiece> expected = {
      {"text", "", TextBlocks({kOuterHeader, "Gr\u00fc\u00dfe aus K\u00f6ln", kForwarded})},
      {"skipped", "part 1.1", ""},
      {"skipped", "part 1.2", ""},
      {"member", "customers.csv", kMailCsv},
      {"member", "\u00dcbersicht.txt", "Kontonummer 12345\n"},
      {"skipped", "part 5", ""},
      {"member", "ticket.bin", "ticket 9\n"}};
  EXPECT_EQ(sink.pieces, expected);
}

TEST(MailReader, StopsWhenTheScanStops) {
  const std::string bytes = testing::FixtureBytes("mail.py", "multipart.eml");
  testing::RecordingSink sink;
  sink.stopAfter = 2;
  // Stopping early is no failure. The text counts as the first piece, so a limit of 2 leaves room
  // for a single attachment.
  ASSERT_TRUE(ReadMail(bytes, 1 << 20, sink).Ok());
  ASSERT_EQ(sink.pieces.size(), 2u);
  EXPECT_EQ(sink.pieces[1], (MailPiece{"member", "customers.csv", kMailCsv}));

  testing::RecordingSink boxSink;
  boxSink.stopAfter = 1;
  ASSERT_TRUE(ReadMbox(testing::FixtureBytes("mail.py", "box.mbox"), 1 << 20, boxSink).Ok());
  ASSERT_EQ(boxSink.pieces.size(), 1u);
  EXPECT_EQ(boxSink.pieces[0].where, "message 1 · ");
}

// Nested multiparts, depth of them, around one text part.
std::string NestedMultiparts(int depth) {
  std::string open;
  std::string close;
  for (int i = 0; i < depth; ++i) {
    // Each level needs its own boundary. From eleven levels on, b1 is also the start of b10, so a
    // delimiter has to match to its end and not just at the front.
    const std::string b = "b" + std::to_string(i);
    open += "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n";
    // The new closing line goes in front of the earlier ones, so the innermost multipart closes
    // first: depth 2 ends with "--b1--" and then "--b0--".
    close = "\n--" + b + "--\n" + close;
  }
  // The line feed before "innermost" is the blank line that ends the innermost part's empty
  // header.
  return "From: a@example.com\nSubject: deep\n" + open + "\ninnermost 4539 1488 0343 6467" + close;
}

TEST(MailReader, MalformedMessagesAreReadAsFarAsTheyGo) {
  const std::string header = "From: a@example.com\nSubject: s\n";
  const std::string mixed = header + "Content-Type: multipart/mixed; boundary=\"b\"\n\n";
  // The expected text repeats the header without its last line feed, because line ends at the end
  // of a block are dropped.
  const std::string headerText = "From: a@example.com\nSubject: s";
  const std::string mixedText = headerText + "\nContent-Type: multipart/mixed; boundary=\"b\"";
  // A damaged message is no error: ReadMail returns Ok and gives what could be read.
  // "JVBERi0xLjQK" and "JVBE" are whole groups of four, so they decode to "%PDF-1.4", a line feed
  // and "%PD". In the name case the doubled backslashes stand for single ones; everything up to
  // the last folder mark goes, then the tab, which leaves "ab.txt". Ten nested multiparts are read
  // to the bottom; with eleven the innermost part is skipped and the outermost header is the only
  // text.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<MailPiece> pieces;
  } cases[] = {
      {"base64 cut short",
       mixed + "--b\nContent-Type: application/pdf; name=x.pdf\nContent-Transfer-Encoding: "
               "base64\n\nJVBERi0xLjQK\nJVBE",
       {{"text", "", mixedText}, {"member", "x.pdf", "%PDF-1.4\n%PD"}}},
      {"no closing boundary",
       mixed + "--b\n\nfirst\n--b\nContent-Type: text/plain\n\nsecond, to the end\n",
       {{"text", "", mixedText + "\n\nfirst\n\nsecond, to the end"}}},
      {"no boundary parameter",
       header + "Content-Type: multipart/mixed\n\n--x\n\nbody\n--x--\n",
       {{"text", "", headerText + "\nContent-Type: multipart/mixed\n\n--x\n\nbody\n--x--"}}},
      {"no delimiter line", mixed + "just text\n", {{"text", "", mixedText + "\n\njust text"}}},
      {"delimiter cut short", mixed + "--b", {{"text", "", mixedText}}},
      {"header without body", "From: a@example.com\nSubject: s", {{"text", "", headerText}}},
      {"garbage",
       std::string("\x01\x02 not mail at all\n\xff\xfe\n", 22),
       {{"text", "", std::string("\x01\x02 not mail at all\n\xff\xfe", 21)}}},
      {"empty", "", {}},
      {"encoded-word never closed",
       header + "X-Note: =?utf-8?q?open =?x?y?z?=\n\nb",
       {{"text", "", headerText + "\nX-Note: =?utf-8?q?open =?x?y?z?=\n\nb"}}},
      {"quoted-printable with stray =",
       header + "Content-Transfer-Encoding: quoted-printable\n\n"
                "a=ZZb=\nc=4",
       {{"text", "", headerText + "\nContent-Transfer-Encoding: quoted-printable\n\na=ZZbc=4"}}},
      {"digest parts are messages",
       header + "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: inner\n\nhi\n--d--",
       {{"text", "",
         headerText + "\nContent-Type: multipart/digest; boundary=d\n\nSubject: inner\n\nhi"}}},
      {"mailbox line before the header",
       "From a@example.com Mon Jan  1 00:00:00 2024\n" + header,
       {{"text", "", headerText}}},
      {"a message inside in base64",
       mixed + "--b\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n"
               "U3ViamVjdDogaW4KQ29udGVudC1UeXBlOiBtdWx0aXBhcnQvbWl4ZWQ7IGJvdW5kYXJ5PXgKCi0t\n"
               "eApDb250ZW50LURpc3Bvc2l0aW9uOiBhdHRhY2htZW50OyBmaWxlbmFtZT1hLnR4dAoKQQotLXgt\n"
               "LQo=\n--b--\n",
       {{"text", "", mixedText + "\n\nSubject: in\nContent-Type: multipart/mixed; boundary=x"},
        {"member", "a.txt", "A"}}},
      {"names: encoded-words decoded, folders and control characters dropped",
       mixed + "--b\nContent-Type: application/octet-stream; name=\"=?utf-8?q?K=C3=B6ln.csv?=\""
               "\n\n1\n--b\nContent-Disposition: attachment; "
               "filename=\"C:\\\\Users\\\\x/..\\\\a\tb.txt\"\n\n2\n--b--\n",
       {{"text", "", mixedText}, {"member", "K\u00f6ln.csv", "1"}, {"member", "ab.txt", "2"}}},
      {"ten levels deep",
       NestedMultiparts(10),
       {{"text", "",
         "From: a@example.com\nSubject: deep\nContent-Type: multipart/mixed; boundary=b0"
         "\n\ninnermost 4539 1488 0343 6467"}}},
      {"eleven levels deep",
       NestedMultiparts(11),
       {{"text", "",
         "From: a@example.com\nSubject: deep\nContent-Type: multipart/mixed; boundary=b0"},
        {"skipped", "part 1.1.1.1.1.1.1.1.1.1.1", ""}}},
  };
  for (const auto& c : cases) {
    testing::RecordingSink sink;
    ASSERT_TRUE(ReadMail(c.bytes, 1 << 20, sink).Ok()) << c.name;
    EXPECT_EQ(sink.pieces, c.pieces) << c.name << "\n"
                                     << (sink.pieces.empty() ? "" : sink.pieces[0].bytes);
  }
}

TEST(MailReader, DeepNestingAndHugeInputsEnd) {
  // Far past the depth bound, and headers full of openings that never close.
  for (const std::string& bytes :
       {NestedMultiparts(2000), "Subject: " + std::string(1 << 20, '=') + "\n\n",
        "Subject: " +
            [] {
              std::string s;
              // A decoder that searched to the end of the text again from each of these openings
              // would need time growing with the square of their number.
              for (int i = 0; i < 100000; ++i) s += "=?utf-8?q?";
              return s;
            }() +
            "\n\n",
        "Content-Type: text/html\n\n" + std::string(1 << 20, '<'),
        "Content-Type: text/html\n\n<script>" + std::string(1 << 20, '<')}) {
    testing::RecordingSink sink;
    // The limit of 4 MiB is above the size of each input, so no part is passed over for its size.
    // The exact pieces are left open; the call must return Ok with at most two.
    EXPECT_TRUE(ReadMail(bytes, 1 << 22, sink).Ok());
    EXPECT_LE(sink.pieces.size(), 2u);
  }
}

TEST(MboxReader, SplitsOnFromLinesAfterAnEmptyLine) {
  // A "From " line starts a message only at the very start or after an empty line. One ">" is
  // taken off when the marks stand directly before "From ": ">>From b" becomes ">From b", while ">
  // From c" has a blank in between and stays. The envelope line is not part of the text, so a
  // mailbox made up of just that line gives no piece.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<MailPiece> pieces;
  } cases[] = {
      {"a From line inside a paragraph is text",
       "From x\nSubject: one\n\nline\nFrom here on\n\nFrom y\nSubject: two\n\nb\n",
       {{"text", "message 1 · ", "Subject: one\n\nline\nFrom here on"},
        {"text", "message 2 · ", "Subject: two\n\nb"}}},
      {"quoted From lines lose one >",
       "From x\nSubject: q\n\n>From a\n>>From b\n> From c\n",
       {{"text", "message 1 · ", "Subject: q\n\nFrom a\n>From b\n> From c"}}},
      {"text before the first From line is a message too",
       "Subject: stray\n\nbefore\n\nFrom x\nSubject: s\n\nafter\n",
       {{"text", "message 1 · ", "Subject: stray\n\nbefore"},
        {"text", "message 2 · ", "Subject: s\n\nafter"}}},
      {"CRLF line ends",
       "From x\r\nSubject: c\r\n\r\nbody\r\n\r\nFrom y\r\nSubject: d\r\n\r\nz",
       {{"text", "message 1 · ", "Subject: c\n\nbody"},
        {"text", "message 2 · ", "Subject: d\n\nz"}}},
      {"a From line alone", "From x\n", {}},
  };
  for (const auto& c : cases) {
    testing::RecordingSink sink;
    ASSERT_TRUE(ReadMbox(c.bytes, 1 << 20, sink).Ok()) << c.name;
    EXPECT_EQ(sink.pieces, c.pieces) << c.name;
  }
}

TEST(MailRecognition, ALongTraceBeforeTheSubject) {
  // Mail that passed through a few servers: Received, ARC and DKIM fields,
  // folded over many lines, before its Subject or Date.
  std::string trace = "Delivered-To: ops@example.org\n";
  // Forty folded fields come to more than 3,000 bytes, so recognition has to look that far before
  // it meets the From and Subject fields.
  for (int i = 0; i < 40; ++i) {
    trace += "Received: from relay" + std::to_string(i) +
             ".example.net\n"
             "        by mx.example.org with ESMTPS id x" +
             std::to_string(i) + "\n";
  }
  const std::string message = trace + "From: a@example.com\nSubject: s\n\nbody\n";
  EXPECT_EQ(RecogniseContent(message, "x"), ContentKind::kMail);
  EXPECT_EQ(RecogniseContent("From a@b Mon Jan  1 00:00:00 2024\n" + message, "x"),
            ContentKind::kMbox);
}

TEST(MimeDecode, Base64) {
  // Four letters give three bytes. Leftover bits that do not fill a byte are dropped: "SGVsbG8"
  // has 42 bits and gives five bytes, and a lone "S" has six bits and gives none. Characters
  // outside the alphabet are skipped.
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"SGVsbG8sIEphbmU=", "Hello, Jane"},
      {"SGVs\r\nbG8s\n IEphbmU", "Hello, Jane"},  // line ends, no padding
      {"SGk=SGk=", "HiHi"},                       // padded pieces one after another
      {"SGVsbG8", "Hello"},                       // cut short: the whole bytes
      {"S", ""},
      {"*** not base64 ***", "\x9e\x8b[j\xc7\xba"},  // "notbase6" of the letters in it
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
}

TEST(MimeDecode, QuotedPrintable) {
  // An "=" that starts neither two hex digits nor a soft break stays as it is, as in "=ZZ" and
  // "=4", but one at the very end counts as a soft break and goes. Blanks before a line end are
  // dropped, and the line end keeps its form.
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"Caf=C3=A9", "Caf\u00e9"},
      {"caf=c3=a9", "caf\u00e9"},       // lower-case hex is taken too
      {"long =\r\nline", "long line"},  // soft line break, CRLF
      {"long=  \nline", "longline"},    // blanks after the "=" of a soft break
      {"trailing   \nblanks\t\r\nend", "trailing\nblanks\r\nend"},
      {"a=ZZb", "a=ZZb"},
      {"ends with =", "ends with "},
      {"=4", "=4"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.text), c.bytes) << c.text;
}

TEST(MimeDecode, EncodedWords) {
  // The underscore stands for a blank in the q encoding, and a language tag after "*" is ignored.
  // A word with an unknown encoding letter, a missing end or a blank inside is left exactly as
  // written, so its text is not lost.
  const struct {
    std::string value;
    std::string text;
  } cases[] = {
      {"Rechnung =?utf-8?q?f=C3=BCr_M=C3=BCller?=", "Rechnung f\u00fcr M\u00fcller"},
      {"=?ISO-8859-1?Q?K=F6ln?=", "K\u00f6ln"},
      {"=?iso-8859-1?b?S/ZsbiBUZWw=?=", "K\u00f6ln Tel"},
      {"=?utf-8?B?Q2Fmw6k=?= =?utf-8?Q?_au_lait?=", "Caf\u00e9 au lait"},  // blanks between dropped
      {"=?utf-8?q?a?= b =?utf-8?q?c?=", "a b c"},                          // text between kept
      {"=?utf-8*en?q?lang?=", "lang"},
      {"=?windows-1252?q?=80_5?=", "\u20ac 5"},
      {"=?koi8-r?b?8NLJ18XU?=", "\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"=?utf-8?x?unknown?=", "=?utf-8?x?unknown?="},
      {"=?utf-8?q?no end", "=?utf-8?q?no end"},
      {"=?utf-8?q?a b?=", "=?utf-8?q?a b?="},  // a blank ends the word
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeEncodedWords(c.value), c.text) << c.value;
}

TEST(MimeDecode, StructuredFields) {
  // The value and the parameter names are lowered, while parameter values keep their case.
  // Numbered pieces are joined by number, not by their order in the field, and the charset named
  // in piece 0 holds for the later ones: "Daten_f" comes first, then "%FCr.txt", where FC is ü in
  // ISO-8859-1. Parameters without a name or an "=" are dropped, and an unclosed quote runs to the
  // end.
  const struct {
    std::string field;
    std::string value;
    std::vector<std::pair<std::string, std::string>> params;
  } cases[] = {
      {"Text/Plain; Charset=\"UTF-8\"; format=flowed",
       "text/plain",
       {{"charset", "UTF-8"}, {"format", "flowed"}}},
      {"attachment; filename=\"a \\\"quoted\\\"; name.txt\"",
       "attachment",
       {{"filename", "a \"quoted\"; name.txt"}}},
      {"attachment; filename*=utf-8''%C3%9Cbersicht.txt",
       "attachment",
       {{"filename", "\u00dcbersicht.txt"}}},
      {"attachment; filename*1*=%FCr.txt; filename*0*=iso-8859-1'de'Daten_f",
       "attachment",
       {{"filename", "Daten_f\u00fcr.txt"}}},
      {"attachment; filename*0=\"long \"; filename*1=\"name\"",
       "attachment",
       {{"filename", "long name"}}},
      {"inline; ; novalue; =x; size=12", "inline", {{"size", "12"}}},
      {"text/html; charset=\"unterminated", "text/html", {{"charset", "unterminated"}}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    const StructuredValue parsed = ParseStructured(c.field);
    EXPECT_EQ(parsed.value, c.value) << c.field;
    EXPECT_EQ(parsed.params, c.params) << c.field;
  }
}

TEST(MimeDecode, Charsets) {
  // The UTF-16 rows give their length because they hold zero bytes. The first is also split into
  // two literals, since the "a" would otherwise be read as one more hex digit of "\xFE". With an
  // unknown or empty charset the bytes pass through unchanged, so the result need not be valid
  // UTF-8.
  const struct {
    std::string bytes;
    std::string charset;
    std::string text;
  } cases[] = {
      {"Caf\xC3\xA9", "utf-8", "Caf\u00e9"},
      {"Caf\xE9", "ISO-8859-1", "Caf\u00e9"},
      {"\x80 \x93x\x94", "iso-8859-1", "\u20ac \u201cx\u201d"},  // read as Windows-1252
      {"\x80\x81", "windows-1252", "\u20ac\u0081"},
      {"plain", "us-ascii", "plain"},
      {std::string("\xFF\xFE"
                   "a\0\xAC\x20",
                   6),
       "utf-16", "a\u20ac"},
      {std::string("\0a\x20\xAC", 4), "UTF-16", "a\u20ac"},  // no mark: big-endian
      {std::string("a\0", 2), "utf-16le", "a"},
      {"\xF0\xD2\xC9\xD7\xC5\xD4", "koi8-r", "\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"\xA4", "\"iso-8859-15\"", "\u20ac"},
      {"ok\xFF"
       "ok",
       "utf-7", "ok\uFFFDok"},  // not valid in its charset
      {"as is \xE9", "x-no-such-charset", "as is \xE9"},
      {"as is \xE9", "", "as is \xE9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetToUtf8(c.bytes, c.charset), c.text) << c.charset << ": " << c.bytes;
  }
}

TEST(MimeDecode, HtmlAsText) {
  // Neighbouring block tags share one line break, so "</div><div>" gives a single one, while each
  // br adds its own. A "<" followed by a blank or a digit is text, but an unclosed tag or comment
  // swallows the rest. Named entities need their semicolon, numeric ones do not: "&copy=2" stays
  // and "&#65" becomes "A". Zero and numbers above 10FFFF become U+FFFD. Inside a script, "</p>"
  // ends nothing; the script's own end tag does.
  const struct {
    std::string html;
    std::string text;
  } cases[] = {
      {"<p>Hello   <b>Jane</b>,\n  welcome</p>", "Hello Jane, welcome"},
      {"a<br>b<br/><br />c", "a\nb\n\nc"},
      {"<div>one</div><div>two</div>", "one\ntwo"},
      {"<ul><li>x</li><li>y</li></ul>", "x\ny"},
      {"<table><tr><td>4539</td><td> 1488 </td></tr><tr><th>a</th></tr></table>", "4539\t1488\na"},
      {"<pre>  keep\n   this </pre>after", "  keep\n   this\nafter"},
      {"&lt;&amp;&gt;&quot;&apos;&nbsp;&eacute;&euro;&#233;&#xE9;&#xe9;&#160;x",
       "<&>\"' \u00e9\u20ac\u00e9\u00e9\u00e9 x"},
      {"&copy=2 &unknown; & amp", "&copy=2 &unknown; & amp"},
      {"&#0; &#x110000; &#65", "\uFFFD \uFFFD A"},
      {"<!-- <p>hidden</p> -->shown<!-- open", "shown"},
      {"<!DOCTYPE html><?xml x?>text", "text"},
      {"<script>if (a < b) x = '</p>';</script>after", "after"},
      {"<STYLE>p { }</STYLE >after", "after"},
      {"<a href=\"x>y\" title='>'>link</a>", "link"},
      {"1 < 2 and 3 <4", "1 < 2 and 3 <4"},
      {"text <b unclosed", "text"},
      {"<p>x</p>\n\n  <p>y</p>  ", "x\ny"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace kestrune
