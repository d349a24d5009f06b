#include "request/request_json.h"

#include <utility>

#include "util/json_record.h"

namespace kestrune {

bool DecodeFSReq(std::string_view body, FSReq* out) {
  FSReq r;
  if (!DecodeJsonRecord(
          body, {{"path", &r.Path}, {"maxMB", &r.MaxMB}, {"cards", &r.Cards}, {"pii", &r.PII}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool DecodeDBReq(std::string_view body, DBReq* out) {
  DBReq r;
  if (!DecodeJsonRecord(body, {{"engine", &r.Engine},
                               {"host", &r.Host},
                               {"port", &r.Port},
                               {"user", &r.User},
                               {"password", &r.Password},
                               {"database", &r.Database},
                               {"rows", &r.Rows},
                               {"cards", &r.Cards},
                               {"pii", &r.PII}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool DecodeSSHReq(std::string_view body, SSHReq* out) {
  SSHReq r;
  if (!DecodeJsonRecord(body, {{"host", &r.Host},
                               {"port", &r.Port},
                               {"user", &r.User},
                               {"password", &r.Password},
                               {"path", &r.Path},
                               {"maxMB", &r.MaxMB},
                               {"cards", &r.Cards},
                               {"pii", &r.PII}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

}  // namespace kestrune
