// Mail: one message (.eml) or a mailbox of them (mbox). A message's header
// fields and the text of its text parts (HTML as the text it shows) are read
// as one text; every other part is a file of its own, handed on as a member.
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "formats/mime_charset.h"
#include "formats/mime_decode.h"
#include "formats/mime_header.h"
#include "formats/mime_html.h"
#include "formats/readers.h"
#include "util/ascii_case.h"

namespace kestrune {
namespace {

// Multiparts and messages inside one another deeper than this are passed over.
constexpr int kMaxDepth = 10;

std::string Join(const std::string& section, std::size_t number) {
  return section.empty() ? std::to_string(number) : section + "." + std::to_string(number);
}

// Whether a Content-Transfer-Encoding changes the bytes (7bit, 8bit, binary
// and encodings nobody knows leave them as they are).
bool IsEncoded(std::string_view encoding) {
  return EqualsNoCase(encoding, "base64") || EqualsNoCase(encoding, "quoted-printable");
}

// A body's bytes once its Content-Transfer-Encoding is undone: body itself, or
// *decoded.
std::string_view Decoded(std::string_view body, std::string_view encoding, std::string* decoded) {
  if (!IsEncoded(encoding)) return body;
  *decoded = EqualsNoCase(encoding, "base64") ? DecodeBase64(body) : DecodeQuotedPrintable(body);
  return *decoded;
}

// Text with CRLF line ends as LF, and without the line ends that close it.
std::string UnixLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The bodies of a multipart, between the lines "--boundary" and up to the
// line "--boundary--" (or the end, when it is missing); none when no
// delimiter line stands in body at all.
std::vector<std::string_view> SplitMultipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  std::vector<std::string_view> parts;
  std::size_t partAt = std::string_view::npos;  // where the current part starts
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? body.size() : end + 1;
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    if (line.starts_with(delimiter)) {
      std::string_view rest = line.substr(delimiter.size());
      const bool closing = rest.starts_with("--");
      if (closing) rest.remove_prefix(2);
      if (rest.find_first_not_of(" \t\r") == std::string_view::npos) {
        if (partAt != std::string_view::npos) {
          // The line end before a delimiter belongs to the delimiter.
          std::size_t partEnd = at;
          if (partEnd > partAt && body[partEnd - 1] == '\n') --partEnd;
          if (partEnd > partAt && body[partEnd - 1] == '\r') --partEnd;
          parts.push_back(body.substr(partAt, partEnd - partAt));
        }
        if (closing) return parts;
        partAt = next;
      }
    }
    at = next;
  }
  if (partAt != std::string_view::npos) parts.push_back(body.substr(partAt));
  return parts;
}

// The name of an attached file as its header gives it, without folders or
// control characters.
std::string FileName(const StructuredValue& disposition, const StructuredValue& type) {
  std::string_view raw = disposition.Param("filename");
  if (raw.empty()) raw = type.Param("name");
  const std::string decoded = DecodeEncodedWords(raw);
  const std::size_t cut = decoded.find_last_of("/\\");
  std::string name;
  for (const char c : std::string_view(decoded).substr(cut == std::string::npos ? 0 : cut + 1)) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  }
  return name;
}

bool IsTextType(std::string_view type) {
  return type.starts_with("text/") || type == "message/delivery-status" ||
         type == "message/disposition-notification" || type == "message/global-delivery-status" ||
         type == "message/global-disposition-notification";
}

bool IsMessageType(std::string_view type) {
  return type == "message/rfc822" || type == "message/global";
}

// Reads one message: its text, gathered from its header and text parts, goes
// out first, then its other parts as members.
class MessageReader {
 public:
  MessageReader(int64_t limit, ContentSink& sink, std::string memberPrefix)
      : limit_(limit), sink_(sink), memberPrefix_(std::move(memberPrefix)) {}

  void Read(std::string_view bytes, std::string_view textPrefix) {
    Message(bytes, "", 0);
    if (!text_.empty() && !sink_.Stopped()) sink_.Text(text_, textPrefix);
    for (const Attachment& a : attachments_) {
      if (sink_.Stopped()) return;
      const std::string name = memberPrefix_ + a.name;
      if (a.skip) {
        sink_.SkippedMember(name);
        continue;
      }
      std::string decoded;
      const std::string_view data = Decoded(a.body, a.encoding, &decoded);
      if (static_cast<int64_t>(data.size()) > limit_) {
        sink_.SkippedMember(name);
      } else {
        sink_.Member(name, data);
      }
    }
  }

 private:
  struct Attachment {
    std::string name;
    std::string_view body;  ///< still encoded
    std::string encoding;
    bool skip = false;  ///< passed over: too large or too deep
  };

  // A message's header fields, then its body (section: the message's place,
  // "" for the message read).
  void Message(std::string_view bytes, const std::string& section, int depth) {
    const MimeEntity entity = SplitEntity(bytes);
    std::string header;
    for (const HeaderField& f : entity.fields) {
      if (!header.empty()) header += '\n';
      header.append(f.name);
      header += ": ";
      header += DecodeEncodedWords(f.value);
    }
    AddBlock(UnixLines(header));
    const StructuredValue type = ParseStructured(entity.Field("Content-Type"));
    if (type.value.starts_with("multipart/")) {
      Part(entity, section, depth, "text/plain");
    } else {
      Part(entity, Join(section, 1), depth, "text/plain");
    }
  }

  void Part(const MimeEntity& entity, const std::string& section, int depth,
            std::string_view defaultType) {
    StructuredValue type = ParseStructured(entity.Field("Content-Type"));
    if (type.value.find('/') == std::string::npos) type.value = std::string(defaultType);
    const StructuredValue disposition = ParseStructured(entity.Field("Content-Disposition"));
    const std::string encoding(entity.Field("Content-Transfer-Encoding"));
    std::string name = FileName(disposition, type);
    const bool named = !name.empty();
    if (!named) name = "part " + section;
    if (depth > kMaxDepth) {
      attachments_.push_back({name, {}, "", true});
      return;
    }
    if (type.value.starts_with("multipart/")) {
      const std::vector<std::string_view> parts =
          SplitMultipart(entity.body, type.Param("boundary"));
      if (!parts.empty()) {
        const std::string_view childType =
            type.value == "multipart/digest" ? "message/rfc822" : "text/plain";
        for (std::size_t i = 0; i < parts.size() && !sink_.Stopped(); ++i) {
          Part(SplitEntity(parts[i]), Join(section, i + 1), depth + 1, childType);
        }
        return;
      }
      // No part in it after all: read as the text it is.
      TextPart(entity.body, "", "", "text/plain", name);
      return;
    }
    if (IsMessageType(type.value)) {
      std::string_view message = entity.body;
      if (IsEncoded(encoding)) {
        // Kept: the attachments found inside point into it.
        inner_.emplace_back();
        message = Decoded(entity.body, encoding, &inner_.back());
      }
      Message(message, section, depth + 1);
      return;
    }
    const bool attached = disposition.value == "attachment" || named || !IsTextType(type.value);
    if (attached) {
      attachments_.push_back({name, entity.body, encoding, false});
      return;
    }
    TextPart(entity.body, encoding, type.Param("charset"), type.value, name);
  }

  void TextPart(std::string_view body, std::string_view encoding, std::string_view charset,
                std::string_view type, const std::string& name) {
    std::string decoded;
    const std::string_view bytes = Decoded(body, encoding, &decoded);
    if (static_cast<int64_t>(bytes.size()) > limit_) {
      attachments_.push_back({name, {}, "", true});
      return;
    }
    std::string text = CharsetToUtf8(bytes, charset);
    if (type == "text/html") text = HtmlToText(text);
    text = UnixLines(text);
    if (static_cast<int64_t>(text.size()) > limit_) {
      attachments_.push_back({name, {}, "", true});
      return;
    }
    AddBlock(text);
  }

  // Adds a block of lines, an empty line between it and the one before.
  void AddBlock(std::string_view block) {
    if (block.find_first_not_of(" \t\n") == std::string_view::npos) return;
    if (!text_.empty()) text_ += "\n\n";
    text_ += block;
  }

  int64_t limit_;
  ContentSink& sink_;
  std::string memberPrefix_;
  std::string text_;
  std::vector<Attachment> attachments_;
  std::deque<std::string> inner_;  // decoded messages inside the message
};

// A mailbox line that quotes a line starting "From " (mboxrd: ">From ",
// ">>From "...) loses one ">".
std::string Unescaped(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t next = message.find('\n', at);
    next = next == std::string_view::npos ? message.size() : next + 1;
    const std::string_view line = message.substr(at, next - at);
    const std::size_t quotes = line.find_first_not_of('>');
    const bool quoted =
        quotes != 0 && quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
    out.append(quoted ? line.substr(1) : line);
    at = next;
  }
  return out;
}

// The messages of a mailbox: each starts after a line "From " that stands at
// the start or after an empty line; the text before the first such line, if
// any, counts as a message too.
std::vector<std::string_view> SplitMbox(std::string_view bytes) {
  std::vector<std::string_view> messages;
  std::size_t messageAt = std::string_view::npos;
  bool afterEmpty = true;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t next = bytes.find('\n', at);
    next = next == std::string_view::npos ? bytes.size() : next + 1;
    const std::string_view line = bytes.substr(at, next - at);
    if (afterEmpty && line.starts_with("From ")) {
      if (messageAt != std::string_view::npos) {
        messages.push_back(bytes.substr(messageAt, at - messageAt));
      }
      messageAt = next;
    } else if (messageAt == std::string_view::npos) {
      messageAt = at;
    }
    afterEmpty = line == "\n" || line == "\r\n";
    at = next;
  }
  if (messageAt != std::string_view::npos && messageAt < bytes.size()) {
    messages.push_back(bytes.substr(messageAt));
  }
  return messages;
}

}  // namespace

Status ReadMail(std::string_view bytes, int64_t limit, ContentSink& sink) {
  // A message saved from a mailbox may keep the mailbox's "From " line.
  if (bytes.starts_with("From ")) {
    const std::size_t end = bytes.find('\n');
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  MessageReader(limit, sink, "").Read(bytes, "");
  return OkStatus();
}

Status ReadMbox(std::string_view bytes, int64_t limit, ContentSink& sink) {
  const std::vector<std::string_view> messages = SplitMbox(bytes);
  for (std::size_t i = 0; i < messages.size() && !sink.Stopped(); ++i) {
    const std::string number = std::to_string(i + 1);
    const std::string message = Unescaped(messages[i]);
    MessageReader(limit, sink, "message " + number + "/")
        .Read(message, "message " + number + " · ");
  }
  return OkStatus();
}

}  // namespace kestrune
