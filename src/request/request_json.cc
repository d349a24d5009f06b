#include "request/request_json.h"

#include <utility>

#include "util/json_record.h"

namespace kestrune {

bool DecodeFsReq(std::string_view body, FsReq* out) {
  FsReq r;
  if (!DecodeJsonRecord(
          body, {{"path", &r.Path}, {"maxMb", &r.MaxMb}, {"cards", &r.Cards}, {"pii", &r.Pii}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool DecodeDbReq(std::string_view body, DbReq* out) {
  DbReq r;
  if (!DecodeJsonRecord(body, {{"engine", &r.Engine},
                               {"host", &r.Host},
                               {"port", &r.Port},
                               {"user", &r.User},
                               {"password", &r.Password},
                               {"database", &r.Database},
                               {"rows", &r.Rows},
                               {"cards", &r.Cards},
                               {"pii", &r.Pii}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool DecodeSshReq(std::string_view body, SshReq* out) {
  SshReq r;
  if (!DecodeJsonRecord(body, {{"host", &r.Host},
                               {"port", &r.Port},
                               {"user", &r.User},
                               {"password", &r.Password},
                               {"path", &r.Path},
                               {"maxMb", &r.MaxMb},
                               {"cards", &r.Cards},
                               {"pii", &r.Pii}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

}  // namespace kestrune
