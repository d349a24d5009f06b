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

// A field left out of these comparisons is invisible to both checks in check, so one added to a
// record belongs here as well as in encode and mark.
bool same(const FsReq& a, const FsReq& b) {
  return a.path == b.path && a.maxMb == b.maxMb && a.cards == b.cards && a.pii == b.pii;
}
bool same(const DbReq& a, const DbReq& b) {
  return a.engine == b.engine && a.host == b.host && a.port == b.port && a.user == b.user &&
         a.password == b.password && a.database == b.database && a.rows == b.rows &&
         a.cards == b.cards && a.pii == b.pii;
}
bool same(const SshReq& a, const SshReq& b) {
  return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
         a.path == b.path && a.maxMb == b.maxMb && a.cards == b.cards && a.pii == b.pii;
}

// The key is maxMB although the field is maxMb. A field not written here comes back as whatever
// the decoder leaves for an absent key, so the round trip fails once a body sets it to anything
// else.
std::string encode(const FsReq& r) {
  JsonWriter w;
  w.BeginObject();
  w.Key("path").String(r.path);
  w.Key("maxMB").Integer(r.maxMb);
  w.Key("cards").Boolean(r.cards);
  w.Key("pii").Boolean(r.pii);
  return w.EndObject().Done();
}

std::string encode(const DbReq& r) {
  JsonWriter w;
  w.BeginObject();
  w.Key("engine").String(r.engine);
  w.Key("host").String(r.host);
  w.Key("port").Integer(r.port);
  w.Key("user").String(r.user);
  w.Key("password").String(r.password);
  w.Key("database").String(r.database);
  w.Key("rows").Integer(r.rows);
  w.Key("cards").Boolean(r.cards);
  w.Key("pii").Boolean(r.pii);
  return w.EndObject().Done();
}

std::string encode(const SshReq& r) {
  JsonWriter w;
  w.BeginObject();
  w.Key("host").String(r.host);
  w.Key("port").Integer(r.port);
  w.Key("user").String(r.user);
  w.Key("password").String(r.password);
  w.Key("path").String(r.path);
  w.Key("maxMB").Integer(r.maxMb);
  w.Key("cards").Boolean(r.cards);
  w.Key("pii").Boolean(r.pii);
  return w.EndObject().Done();
}

// A record whose every field differs from a fresh one, to show whether a
// failed decoding wrote into it.
void mark(FsReq& r) { r = FsReq{"\x01sentinel", -7, true, true}; }
// Values go in by position and must follow the record's field order; two of the same type swapped
// would still compile.
void mark(DbReq& r) { r = DbReq{"\x01e", "\x01h", -7, "\x01u", "\x01p", "\x01d", -9, true, true}; }
void mark(SshReq& r) { r = SshReq{"\x01h", -7, "\x01u", "\x01p", "\x01path", -9, true, true}; }

// Runs the decoder on the body and, if that succeeds, again on the JSON written from the result.
// Req selects the overloads of mark, same and encode.
template <class Req>
void check(std::string_view body, bool (*decode)(std::string_view, Req*)) {
  Req sentinel;
  mark(sentinel);
  // Starting from the sentinel exposes a decoder that fills some fields and then fails, even if it
  // wrote only defaults.
  Req got = sentinel;
  if (!decode(body, &got)) {
    if (!same(got, sentinel)) fail("a failed decoding changed the record", body);
    return;
  }
  const std::string again = encode(got);
  // Starts fresh, not as a copy of got, so a value lost in the JSON is not hidden by one already
  // there.
  Req back;
  if (!decode(again, &back)) fail("the written-back record does not decode", again);
  if (!same(back, got)) fail("the written-back record decodes differently", body);
}

}  // namespace
}  // namespace kestrune

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune;
  // No byte is set aside as a selector: the whole input is the body, even when empty.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check<FsReq>(body, DecodeFsReq);
  check<DbReq>(body, DecodeDbReq);
  check<SshReq>(body, DecodeSshReq);
  return 0;
}
