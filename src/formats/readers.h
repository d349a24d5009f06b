#pragma once
// The readers behind ReadContent, one per kind of content. Each reads bytes
// whole into sink and returns an error only when it could read nothing at all.

#include <cstdint>
#include <string_view>

#include "formats/content.h"

namespace kestrune {

/// Archive members (zip, tar, 7z, cpio), each given to sink.Member.
Status ReadArchive(std::string_view bytes, int64_t limit, ContentSink& sink);
/// One compressed stream: its expansion given to sink.Member with an empty name
/// (the same file, expanded).
Status ReadCompressed(std::string_view bytes, int64_t limit, ContentSink& sink);
/// docx, xlsx, pptx.
Status ReadOoxml(std::string_view bytes, int64_t limit, ContentSink& sink);
/// odt, ods, odp.
Status ReadOdf(std::string_view bytes, int64_t limit, ContentSink& sink);
/// The text of each page: sink.Text(text, "page N · ").
Status ReadPdf(std::string_view bytes, int64_t limit, ContentSink& sink);
/// One message: its headers and text parts as text, its attachments as members.
Status ReadMail(std::string_view bytes, int64_t limit, ContentSink& sink);
/// Each message of a mailbox, read as ReadMail reads one.
Status ReadMbox(std::string_view bytes, int64_t limit, ContentSink& sink);
/// UTF-16 text, converted to UTF-8: sink.Text(text, "").
Status ReadUtf16(std::string_view bytes, int64_t limit, ContentSink& sink);

/// Whether bytes are text in UTF-16 (a byte-order mark, or the zero bytes of
/// mostly-ASCII text standing at every other place).
bool LooksUtf16(std::string_view bytes);

}  // namespace kestrune
