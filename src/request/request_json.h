#pragma once
// The request records decoded from the JSON bodies of the scan endpoints.

#include <string_view>

#include "request/requests.h"

namespace kestrune {

/// Each fills *out from body; false, with *out unchanged, when the body does
/// not decode (see util/json_record.h for the rules).
[[nodiscard]] bool DecodeFSReq(std::string_view body, FSReq* out);
[[nodiscard]] bool DecodeDBReq(std::string_view body, DBReq* out);
[[nodiscard]] bool DecodeSSHReq(std::string_view body, SSHReq* out);

}  // namespace kestrune
