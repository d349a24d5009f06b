/*
 * Turns JSON request bodies into typed records by giving DecodeJsonRecord a table that pairs each
 * key with the address of the field it fills. The three decoders share one pattern: decode into a
 * fresh local record, then move it to the caller's on success, so a body that fails halfway leaves
 * the caller's record untouched. No defaults are filled in here; that is left to ApplyDefaults.
 */
#include "request/request_json.h"

#include <utility>

#include "util/json_record.h"

namespace kestrune {

bool DecodeFsReq(std::string_view body, FsReq* out) {
  FsReq r;
  // The keys are the wire names and need not match the fields, as maxMB and maxMb show. The
  // pointers refer to r, whose field types tell the decoder what to store.
  if (!DecodeJsonRecord(body, {{"path", &r.path},
                               {"maxMB", &r.maxMb},
                               {"cards", &r.cards},
                               {"pii", &r.pii},
                               {"skipTestCards", &r.skipTestCards},
                               {"deep", &r.deep}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool DecodeDbReq(std::string_view body, DbReq* out) {
  DbReq r;
  if (!DecodeJsonRecord(body, {{"engine", &r.engine},
                               {"host", &r.host},
                               {"port", &r.port},
                               {"user", &r.user},
                               {"password", &r.password},
                               {"database", &r.database},
                               {"rows", &r.rows},
                               {"cards", &r.cards},
                               {"pii", &r.pii},
                               {"skipTestCards", &r.skipTestCards}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool DecodeSshReq(std::string_view body, SshReq* out) {
  SshReq r;
  if (!DecodeJsonRecord(body, {{"host", &r.host},
                               {"port", &r.port},
                               {"user", &r.user},
                               {"password", &r.password},
                               {"path", &r.path},
                               {"maxMB", &r.maxMb},
                               {"cards", &r.cards},
                               {"pii", &r.pii},
                               {"skipTestCards", &r.skipTestCards},
                               {"deep", &r.deep}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

}  // namespace kestrune
