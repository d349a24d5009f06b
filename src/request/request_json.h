#pragma once
// The request records decoded from the JSON bodies of the scan endpoints.

#include <string_view>

#include "request/requests.h"

namespace kestrune {

/// Each fills *out from body; false, with *out unchanged, when the body does
/// not decode (see util/json_record.h for the rules).
[[nodiscard]] bool DecodeFsReq(std::string_view body, FsReq* out);
[[nodiscard]] bool DecodeDbReq(std::string_view body, DbReq* out);
[[nodiscard]] bool DecodeSshReq(std::string_view body, SshReq* out);

}  // namespace kestrune
