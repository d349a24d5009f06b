// IN PROGRESS: replaced by the reader itself before this lands.
#include "formats/readers.h"

namespace kestrune {
Status ReadUtf16(std::string_view, int64_t, ContentSink&) { return Status::Error("not read yet"); }
bool LooksUtf16(std::string_view) { return false; }
}  // namespace kestrune
