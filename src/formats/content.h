#pragma once
// Reading inside files: what kind of content a file holds, told by its bytes,
// and the readers that turn documents, spreadsheets, PDFs, mail, UTF-16 text
// and archives into the lines a person would see, or into the files they hold.
// Everything works on bytes in memory; nothing here touches the disk, a job
// or a finding: what is read goes to a ContentSink.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/status.h"

namespace kestrune {

/// The kinds of content the deep reading knows.
enum class ContentKind {
  kPlain,       ///< anything else: scanned as today (text, or skipped as binary)
  kUtf16,       ///< text in UTF-16, with or without a byte-order mark
  kZip,         ///< a zip archive that is not an office document
  kOoxml,       ///< Office Open XML: docx, xlsx, pptx (a zip)
  kOdf,         ///< OpenDocument: odt, ods, odp (a zip)
  kArchive,     ///< tar, 7z (and anything else libarchive lists members of)
  kCompressed,  ///< one compressed stream: gzip, bzip2, xz, zstd (a tar inside is an archive)
  kPdf,
  kMail,  ///< one message (.eml)
  kMbox,  ///< a mailbox of messages, each starting with a "From " line
};

/// What a reader hands on. Called on the reading thread, in the order the
/// content stands.
class ContentSink {
 public:
  virtual ~ContentSink() = default;
  /// A run of text to be scanned line by line; its lines are numbered from 1
  /// and located as prefix + "line N" (prefix "" for the whole file, "page 3 · "
  /// for one page of a PDF).
  virtual void Text(std::string_view text, std::string_view prefix) = 0;
  /// One line of its own, with its location ("sheet Q1 · row 7").
  virtual void Line(std::string_view line, const std::string& location) = 0;
  /// A file inside this one (an archive member, a mail attachment), named by
  /// its path inside ("q1/customers.csv"), whole, to be read in its turn.
  virtual void Member(std::string_view name, std::string_view bytes) = 0;
  /// A file inside that was passed over: larger than limit once expanded,
  /// encrypted, or unreadable.
  virtual void SkippedMember(std::string_view name) = 0;
  /// Whether reading should end early (the scan was stopped).
  virtual bool Stopped() const = 0;
};

/// The kind of content bytes hold, from their first bytes (and, for zip
/// archives, the names of their members); name, the file's own name, only
/// breaks ties the bytes leave open.
ContentKind RecogniseContent(std::string_view bytes, std::string_view name);

/// Reads bytes of kind into sink. limit bounds each member and each expanded
/// text in bytes (a member larger than limit once expanded is passed over).
/// An error when the content cannot be read at all (a damaged archive, a PDF
/// that needs a password): the file then counts as skipped.
Status ReadContent(ContentKind kind, std::string_view bytes, int64_t limit, ContentSink& sink);

}  // namespace kestrune
