// One connection of the server fed arbitrary bytes, split at arbitrary points:
// every request it routes is answered at once, then the peer ends. The
// connection must never crash or leak, every byte it writes must belong to a
// reply, and once the peer has ended and every request is answered it must be
// closing, never waiting on a peer that will send nothing more.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/http_connection.h"

namespace kestrune {
namespace {

[[noreturn]] void Fail(const char* what, std::string_view out) {
  std::fprintf(stderr, "http connection: %s\noutput: %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(out.size(), 400)), out.data());
  std::abort();
}

void ServeAll(HttpConnection& c) {
  while (auto req = c.TakeRequest()) {
    Reply r;
    r.body = std::to_string(req->path.size()) + " " + std::to_string(req->body.size()) + "\n";
    c.Serve(r);
  }
}

}  // namespace
}  // namespace kestrune

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::HttpConnection;
  if (size < 1) return 0;
  // The first byte sets how the rest is cut: pieces of 1 to 64 bytes, their
  // lengths drawn from a small generator seeded by it.
  std::uint32_t seed = data[0] * 2654435761u + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  HttpConnection c(7833);
  for (std::size_t at = 0; at < input.size() && c.WantsInput();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = 1 + (seed >> 16) % 64;
    c.Receive(input.substr(at, piece));
    at += piece;
    kestrune::ServeAll(c);
  }
  c.ReceiveEnd();
  kestrune::ServeAll(c);
  const std::string& out = c.Output();
  if (!out.empty() && out.rfind("HTTP/1.1 ", 0) != 0) kestrune::Fail("output is not a reply", out);
  if (c.GetPhase() != HttpConnection::Phase::kClosing) {
    kestrune::Fail("the peer ended but the connection is not closing", out);
  }
  if (c.WantsInput()) kestrune::Fail("a closing connection wants input", out);
  return 0;
}
