// IN PROGRESS: replaced by the reader itself before this lands.
#include "formats/readers.h"

namespace kestrune {
Status ReadPdf(std::string_view, int64_t, ContentSink&) { return Status::Error("not read yet"); }
}  // namespace kestrune
