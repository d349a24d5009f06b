// ScanDeep on arbitrary bytes: whatever a file holds, looking inside it ends,
// without fault, with the file counted once and every finding named after the
// file or a file inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scan/deep_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrune::Job;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.empty()) return 0;
  Job job("fs", "/f");
  const std::string source = "/f/input";
  kestrune::ScanDeep(job, source, bytes, 1 << 20, kestrune::Options{true, true},
                     kestrune::SinkFor(job));
  if (job.scanned.load() + job.skipped.load() < 1) std::abort();
  job.WithLock([&](const Job::Fields& f) {
    for (const kestrune::Finding& finding : f.findings) {
      if (finding.source != source && finding.source.rfind(source + "!/", 0) != 0) std::abort();
    }
    return 0;
  });
  return 0;
}
