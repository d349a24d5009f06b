#include "formats/content.h"

#include <array>
#include <string>

#include "clients/archive/archive_reader.h"
#include "formats/readers.h"
#include "util/ascii_case.h"

namespace kestrune {
namespace {

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// A zip that is an office document: OpenDocument stores its media type first,
// uncompressed; Office Open XML names its part list "[Content_Types].xml".
ContentKind ZipKind(std::string_view bytes) {
  constexpr std::size_t kFirstNameAt = 30;  // after the fixed part of a local file header
  if (bytes.size() > kFirstNameAt && bytes.substr(kFirstNameAt, 8) == "mimetype" &&
      bytes.find("application/vnd.oasis.opendocument.", kFirstNameAt + 8) == kFirstNameAt + 8) {
    return ContentKind::kOdf;
  }
  if (bytes.find("[Content_Types].xml") != std::string_view::npos) return ContentKind::kOoxml;
  return ContentKind::kZip;
}

// A header field line: a name of printable characters other than ":", a colon.
bool IsHeaderLine(std::string_view line, std::string_view* name) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon > 76) return false;
  for (const char c : line.substr(0, colon)) {
    if (c <= ' ' || c > '~') return false;
  }
  *name = line.substr(0, colon);
  return true;
}

// A message starts with a block of header fields that names its sender or
// route and something only mail carries. Mail that has passed a few servers
// carries a long trace (Received, ARC and DKIM fields folded over many lines)
// before its Subject or Date, so the block is looked at up to 64 KiB.
bool LooksLikeMail(std::string_view bytes) {
  constexpr std::size_t kHeaderBytes = 64 * 1024;
  static constexpr std::array<std::string_view, 4> kOrigin = {"From", "Received", "Return-Path",
                                                              "Message-ID"};
  static constexpr std::array<std::string_view, 5> kMail = {"Subject", "Date", "To", "MIME-Version",
                                                            "Content-Type"};
  bytes = bytes.substr(0, kHeaderBytes);
  bool origin = false;
  bool mail = false;
  std::size_t at = 0;
  for (int lines = 0; at < bytes.size(); ++lines) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      if (lines == 0) return false;
      continue;  // a folded field goes on
    }
    std::string_view name;
    if (!IsHeaderLine(line, &name)) return false;
    for (const std::string_view n : kOrigin) origin = origin || EqualsNoCase(name, n);
    for (const std::string_view n : kMail) mail = mail || EqualsNoCase(name, n);
  }
  return origin && mail;
}

// Passes everything on and counts it, so that a reader that found nothing can
// hand the bytes to another.
class CountingSink : public ContentSink {
 public:
  explicit CountingSink(ContentSink& inner) : inner_(inner) {}
  void Text(std::string_view text, std::string_view prefix) override {
    ++count;
    inner_.Text(text, prefix);
  }
  void Line(std::string_view line, const std::string& location) override {
    ++count;
    inner_.Line(line, location);
  }
  void Member(std::string_view name, std::string_view bytes) override {
    ++count;
    inner_.Member(name, bytes);
  }
  void SkippedMember(std::string_view name) override {
    ++count;
    inner_.SkippedMember(name);
  }
  bool Stopped() const override { return inner_.Stopped(); }

  int count = 0;

 private:
  ContentSink& inner_;
};

// An office document that turns out to be some other zip is read as a zip.
Status ReadOfficeOrZip(Status (*reader)(std::string_view, int64_t, ContentSink&),
                       std::string_view bytes, int64_t limit, ContentSink& sink) {
  CountingSink counted(sink);
  Status read = reader(bytes, limit, counted);
  if (!read.Ok() && counted.count == 0) return ReadArchive(bytes, limit, sink);
  return read;
}

}  // namespace

ContentKind RecogniseContent(std::string_view bytes, std::string_view name) {
  if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06")) return ZipKind(bytes);
  if (bytes.starts_with("7z\xBC\xAF\x27\x1C")) return ContentKind::kArchive;
  if (bytes.size() > 262 && (bytes.substr(257, 6) == std::string_view("ustar\0", 6) ||
                             bytes.substr(257, 8) == "ustar  \0")) {
    return ContentKind::kArchive;
  }
  if (bytes.starts_with("\x1F\x8B") || bytes.starts_with("BZh") ||
      bytes.starts_with(std::string_view("\xFD"
                                         "7zXZ\0",
                                         6)) ||
      bytes.starts_with("\x28\xB5\x2F\xFD")) {
    return ContentKind::kCompressed;
  }
  if (bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos) return ContentKind::kPdf;
  if (LooksUtf16(bytes)) return ContentKind::kUtf16;
  if (bytes.starts_with("From ") &&
      (EndsWithNoCase(name, ".mbox") || EndsWithNoCase(name, ".mbx") ||
       LooksLikeMail(bytes.substr(bytes.find('\n') + 1)))) {
    return ContentKind::kMbox;
  }
  if (LooksLikeMail(bytes)) return ContentKind::kMail;
  return ContentKind::kPlain;
}

Status ReadContent(ContentKind kind, std::string_view bytes, int64_t limit, ContentSink& sink) {
  switch (kind) {
    case ContentKind::kZip:
    case ContentKind::kArchive:
      return ReadArchive(bytes, limit, sink);
    case ContentKind::kCompressed:
      return ReadCompressed(bytes, limit, sink);
    case ContentKind::kOoxml:
      return ReadOfficeOrZip(ReadOoxml, bytes, limit, sink);
    case ContentKind::kOdf:
      return ReadOfficeOrZip(ReadOdf, bytes, limit, sink);
    case ContentKind::kPdf:
      return ReadPdf(bytes, limit, sink);
    case ContentKind::kMail:
      return ReadMail(bytes, limit, sink);
    case ContentKind::kMbox:
      return ReadMbox(bytes, limit, sink);
    case ContentKind::kUtf16:
      return ReadUtf16(bytes, limit, sink);
    case ContentKind::kPlain:
      break;
  }
  sink.Text(bytes, "");
  return OkStatus();
}

Status ReadArchive(std::string_view bytes, int64_t limit, ContentSink& sink) {
  return ForEachArchiveMember(bytes, limit,
                              [&](std::string_view name, MemberState state, std::string_view data) {
                                if (state == MemberState::kRead) {
                                  sink.Member(name, data);
                                } else {
                                  sink.SkippedMember(name);
                                }
                                return !sink.Stopped();
                              });
}

Status ReadCompressed(std::string_view bytes, int64_t limit, ContentSink& sink) {
  Result<std::string> expanded = Decompress(bytes, limit);
  if (!expanded.Ok()) return expanded.ToStatus();
  sink.Member("", expanded.Value());
  return OkStatus();
}

}  // namespace kestrune
