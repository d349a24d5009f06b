/*
 * Scans a file's bytes and, by recursion, the files packed inside it. ScanBytes recognises the
 * content: plain bytes go straight to the detectors, anything else to ReadContent, which reports
 * text and members to a JobContentSink. The sink passes text on to the detectors and sends each
 * member back to ScanBytes one level deeper. All levels share one DeepContext, and with it the
 * job's counters, the size limit and the finding sink.
 */
#include "scan/deep_scan.h"

#include <new>

#include "detect/scanner.h"
#include "formats/content.h"
#include "scan/file_rules.h"

namespace kestrune {
namespace {

// The last element of a source name: what follows the last "/", "\" or "!/".
std::string_view LastName(std::string_view source) {
  // Cutting at the slash also covers "!/": "a.zip!/b.txt" gives "b.txt".
  const std::size_t cut = source.find_last_of("/\\");
  return cut == std::string_view::npos ? source : source.substr(cut + 1);
}

// Holds references only, so it must not outlive the ScanDeep call that builds it.
struct DeepContext {
  Job& job;
  int64_t limit;
  Options opts;
  const FindingSink& sink;
};

// Adds one to scanned or skipped, unless counted is false because an enclosing call does the
// counting.
void Count(Job& job, bool counted, bool scanned) {
  if (!counted) return;
  (scanned ? job.scanned : job.skipped).fetch_add(1);
}

void ScanBytes(const DeepContext& cx, const std::string& source, std::string_view bytes, int depth,
               bool counted);

// Hands what a reader finds to the detectors, and the files inside back to
// ScanBytes one level down.
class JobContentSink : public ContentSink {
 public:
  JobContentSink(const DeepContext& cx, const std::string& source, int depth)
      : cx_(cx), source_(source), depth_(depth) {}

  void Text(std::string_view text, std::string_view prefix) override {
    if (prefix.empty()) {
      ScanText(text, source_, cx_.opts, cx_.sink);
      return;
    }
    std::string location;
    ForEachLine(text, [&](std::string_view line, std::size_t number) {
      location.assign(prefix);
      location += "line " + std::to_string(number);
      ScanLine(line, source_, location, cx_.opts, cx_.sink);
    });
  }
  void Line(std::string_view line, const std::string& location) override {
    ScanLine(line, source_, location, cx_.opts, cx_.sink);
  }
  void Member(std::string_view name, std::string_view bytes) override {
    // An unnamed member is the expansion of the source itself: it keeps the source's name and is
    // not counted again, yet it uses up one level of depth.
    if (name.empty()) {
      ScanBytes(cx_, source_, bytes, depth_ + 1, false);
    } else {
      ScanBytes(cx_, source_ + "!/" + std::string(name), bytes, depth_ + 1, true);
    }
  }
  void SkippedMember(std::string_view /*name*/) override { cx_.job.skipped.fetch_add(1); }
  bool Stopped() const override { return cx_.job.Stopped(); }

 private:
  const DeepContext& cx_;
  const std::string& source_;
  int depth_;
};

void ScanBytes(const DeepContext& cx, const std::string& source, std::string_view bytes, int depth,
               bool counted) {
  if (bytes.empty()) {
    Count(cx.job, counted, false);
    return;
  }
  // Depths 0, 1 and 2 are recognised; at depth 3 the bytes are taken as plain, which ends the
  // recursion.
  const ContentKind kind =
      depth < kMaxContainerDepth ? RecogniseContent(bytes, LastName(source)) : ContentKind::kPlain;
  if (kind == ContentKind::kPlain) {
    const bool binary = LooksBinary(bytes);
    if (!binary) ScanText(bytes, source, cx.opts, cx.sink);
    Count(cx.job, counted, !binary);
    return;
  }
  JobContentSink inside(cx, source, depth);
  Status read = ReadContent(kind, bytes, cx.limit, inside);
  // Findings handed to the sink before a read fails stay there, though the source then counts as
  // skipped.
  Count(cx.job, counted, read.Ok());
}

}  // namespace

void ScanDeep(Job& job, const std::string& source, std::string_view content, int64_t limit,
              Options opts, const FindingSink& sink) {
  const DeepContext cx{job, limit, opts, sink};
  ScanBytes(cx, source, content, 0, true);
}

}  // namespace kestrune
