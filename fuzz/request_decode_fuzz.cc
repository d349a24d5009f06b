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

bool same(const FsReq& a, const FsReq& b) {
  return a.Path == b.Path && a.MaxMb == b.MaxMb && a.Cards == b.Cards && a.Pii == b.Pii;
}
bool same(const DbReq& a, const DbReq& b) {
  return a.Engine == b.Engine && a.Host == b.Host && a.Port == b.Port && a.User == b.User &&
         a.Password == b.Password && a.Database == b.Database && a.Rows == b.Rows &&
         a.Cards == b.Cards && a.Pii == b.Pii;
}
bool same(const SshReq& a, const SshReq& b) {
  return a.Host == b.Host && a.Port == b.Port && a.User == b.User && a.Password == b.Password &&
         a.Path == b.Path && a.MaxMb == b.MaxMb && a.Cards == b.Cards && a.Pii == b.Pii;
}

std::string encode(const FsReq& r) {
  JsonWriter w;
  w.beginObject();
  w.key("path").string(r.Path);
  w.key("maxMb").integer(r.MaxMb);
  w.key("cards").boolean(r.Cards);
  w.key("pii").boolean(r.Pii);
  return w.endObject().done();
}

std::string encode(const DbReq& r) {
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
  w.key("pii").boolean(r.Pii);
  return w.endObject().done();
}

std::string encode(const SshReq& r) {
  JsonWriter w;
  w.beginObject();
  w.key("host").string(r.Host);
  w.key("port").integer(r.Port);
  w.key("user").string(r.User);
  w.key("password").string(r.Password);
  w.key("path").string(r.Path);
  w.key("maxMb").integer(r.MaxMb);
  w.key("cards").boolean(r.Cards);
  w.key("pii").boolean(r.Pii);
  return w.endObject().done();
}

// A record whose every field differs from a fresh one, to show whether a
// failed decoding wrote into it.
void mark(FsReq& r) { r = FsReq{"\x01sentinel", -7, true, true}; }
void mark(DbReq& r) { r = DbReq{"\x01e", "\x01h", -7, "\x01u", "\x01p", "\x01d", -9, true, true}; }
void mark(SshReq& r) { r = SshReq{"\x01h", -7, "\x01u", "\x01p", "\x01path", -9, true, true}; }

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
  check<FsReq>(body, DecodeFsReq);
  check<DbReq>(body, DecodeDbReq);
  check<SshReq>(body, DecodeSshReq);
  return 0;
}
