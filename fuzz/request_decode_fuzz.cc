// Request bodies of every kind of scan: no decoder crashes or leaks on any
// body; a body that does not decode leaves the record untouched; a record that
// decodes, written back as JSON, decodes to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "request/request_json.h"
#include "util/json_writer.h"

namespace kestrune {
namespace {

[[noreturn]] void fail(const char* what, std::string_view body) {
  std::fprintf(stderr, "request decoding: %s\nbody: %.*s\n", what, static_cast<int>(body.size()),
               body.data());
  std::abort();
}

bool same(const FSReq& a, const FSReq& b) {
  return a.Path == b.Path && a.MaxMB == b.MaxMB && a.Cards == b.Cards && a.PII == b.PII;
}
bool same(const DBReq& a, const DBReq& b) {
  return a.Engine == b.Engine && a.Host == b.Host && a.Port == b.Port && a.User == b.User &&
         a.Password == b.Password && a.Database == b.Database && a.Rows == b.Rows &&
         a.Cards == b.Cards && a.PII == b.PII;
}
bool same(const SSHReq& a, const SSHReq& b) {
  return a.Host == b.Host && a.Port == b.Port && a.User == b.User && a.Password == b.Password &&
         a.Path == b.Path && a.MaxMB == b.MaxMB && a.Cards == b.Cards && a.PII == b.PII;
}

std::string encode(const FSReq& r) {
  JsonWriter w;
  w.beginObject();
  w.key("path").string(r.Path);
  w.key("maxMB").integer(r.MaxMB);
  w.key("cards").boolean(r.Cards);
  w.key("pii").boolean(r.PII);
  return w.endObject().done();
}

std::string encode(const DBReq& r) {
  JsonWriter w;
  w.beginObject();
  w.key("engine").string(r.Engine);
  w.key("host").string(r.Host);
  w.key("port").integer(r.Port);
  w.key("user").string(r.User);
  w.key("password").string(r.Password);
  w.key("database").string(r.Database);
  w.key("rows").integer(r.Rows);
  w.key("cards").boolean(r.Cards);
  w.key("pii").boolean(r.PII);
  return w.endObject().done();
}

std::string encode(const SSHReq& r) {
  JsonWriter w;
  w.beginObject();
  w.key("host").string(r.Host);
  w.key("port").integer(r.Port);
  w.key("user").string(r.User);
  w.key("password").string(r.Password);
  w.key("path").string(r.Path);
  w.key("maxMB").integer(r.MaxMB);
  w.key("cards").boolean(r.Cards);
  w.key("pii").boolean(r.PII);
  return w.endObject().done();
}

// A record whose every field differs from a fresh one, to show whether a
// failed decoding wrote into it.
void mark(FSReq& r) { r = FSReq{"\x01sentinel", -7, true, true}; }
void mark(DBReq& r) { r = DBReq{"\x01e", "\x01h", -7, "\x01u", "\x01p", "\x01d", -9, true, true}; }
void mark(SSHReq& r) { r = SSHReq{"\x01h", -7, "\x01u", "\x01p", "\x01path", -9, true, true}; }

template <class Req>
void check(std::string_view body, bool (*decode)(std::string_view, Req*)) {
  Req sentinel;
  mark(sentinel);
  Req got = sentinel;
  if (!decode(body, &got)) {
    if (!same(got, sentinel)) fail("a failed decoding changed the record", body);
    return;
  }
  const std::string again = encode(got);
  Req back;
  if (!decode(again, &back)) fail("the written-back record does not decode", again);
  if (!same(back, got)) fail("the written-back record decodes differently", body);
}

}  // namespace
}  // namespace kestrune

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check<FSReq>(body, DecodeFSReq);
  check<DBReq>(body, DecodeDBReq);
  check<SSHReq>(body, DecodeSSHReq);
  return 0;
}
