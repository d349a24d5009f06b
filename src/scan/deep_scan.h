#pragma once
// Looking inside a file: documents, spreadsheets, PDFs, mail, UTF-16 text,
// archives and compressed files, each recognised by its content. Both folder
// scanners hand a file's bytes here when the request asks for it.

#include <cstdint>
#include <string>
#include <string_view>

#include "detect/finding.h"
#include "job/job.h"

namespace kestrune {

/// How deep containers are opened: a container inside a container inside a
/// file is the last one read; one more level down is taken as it is.
inline constexpr int kMaxContainerDepth = 3;

/// Scans content, the whole of the file named source (already checked
/// against the size limit and not empty), looking inside it. The file counts
/// once on the job, scanned or skipped: skipped when it is binary and nothing
/// inside could be read, or a container that cannot be read. Each file inside
/// counts on its own, named source + "!/" + its path inside (nested:
/// "a.zip!/b.tar.gz!/c.txt"), under the same rules: empty, binary or, once
/// expanded, larger than limit bytes, it is skipped. A compressed file's
/// expansion is the file itself. Findings go to sink.
void ScanDeep(Job& job, const std::string& source, std::string_view content, int64_t limit,
              Options opts, const FindingSink& sink);

}  // namespace kestrune
