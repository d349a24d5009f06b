// The scan of one MongoDB document on arbitrary bytes: no crash, no read past
// the document, no leak, no stack exhaustion however deep it nests. A document
// that is not sound is passed over whole; a sound one gives findings only at
// its own source and document, after its document's location.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "detect/finding.h"
#include "scan/mongo_document.h"

namespace {

const std::string kSource = "db.coll";
const std::string kLocation = "doc 7";
const std::string kPrefix = kLocation + " \u00b7 ";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "document scan: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune;
  if (size == 0) return 0;
  // The first byte picks the switches and whether the frame is taken as it
  // is or mended (length prefix set, final NUL), so that most inputs reach the
  // walk rather than only the frame check.
  const Options o{(data[0] & 1) != 0, (data[0] & 2) != 0};
  // An exact-size copy, so that any read beyond the document is caught.
  std::vector<uint8_t> doc(data + 1, data + size);
  if ((data[0] & 4) != 0 && doc.size() >= 5) {
    const uint32_t len = static_cast<uint32_t>(doc.size());
    for (int i = 0; i < 4; ++i) doc[i] = static_cast<uint8_t>(len >> (8 * i));
    doc.back() = 0;
  }
  std::vector<Finding> found;
  const bool sound = ScanBsonDocument(
      std::string_view(reinterpret_cast<const char*>(doc.data()), doc.size()), kSource, kLocation,
      o, [&found](Finding f) { found.push_back(std::move(f)); });
  if (!sound && !found.empty()) fail("a document passed over gave findings");
  for (const Finding& f : found) {
    if (f.source != kSource || f.location.compare(0, kPrefix.size(), kPrefix) != 0) {
      fail("finding at " + f.source + " / " + f.location);
    }
  }
  return 0;
}
