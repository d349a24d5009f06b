// Bodies that no scan endpoint may accept, sent to the real executable: each
// is refused with the endpoint's own message, starts nothing, and leaves the
// process serving as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/http_client.h"
#include "support/proc_stats.h"
#include "support/scanner_process.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::HttpGet;
using testing::HttpPost;
using testing::HttpReply;
using testing::ScannerProcess;
using testing::TempDir;

struct Endpoint {
  std::string path;
  std::string message;  // the reply to anything that does not decode
  std::string valid;    // a body that decodes and passes every check
  std::vector<std::string> wrongTypes;
};

const std::vector<Endpoint>& Endpoints() {
  static const std::vector<Endpoint> kAll = {
      {"/api/scan/fs",
       "path required",
       R"({"path":"/nonexistent/kestrune","maxMB":5,"cards":true,"pii":false})",
       {R"({"path":5})", R"({"path":true})", R"({"path":{}})", R"({"path":["/x"]})",
        R"({"path":"/x","maxMB":"5"})", R"({"path":"/x","maxMB":5.5})",
        R"({"path":"/x","maxMB":1e2})", R"({"path":"/x","maxMB":true})",
        R"({"path":"/x","cards":"true"})", R"({"path":"/x","pii":1})",
        R"({"path":"/x","maxMB":18446744073709551616})",
        R"({"path":"/x","maxMB":-9223372036854775809})"}},
      {"/api/scan/db",
       "engine and host required",
       R"({"engine":"postgres","host":"127.0.0.1","port":1,"user":"u","password":"p",)"
       R"("database":"d","rows":5,"cards":true,"pii":true})",
       {R"({"engine":"postgres","host":"h","database":"d","port":"5432"})",
        R"({"engine":"postgres","host":"h","database":"d","rows":2.5})",
        R"({"engine":"postgres","host":"h","database":"d","password":123})",
        R"({"engine":"postgres","host":"h","database":"d","user":[]})",
        R"({"engine":"postgres","host":"h","database":"d","cards":0})",
        R"({"engine":"postgres","host":{"name":"h"},"database":"d"})",
        R"({"engine":true,"host":"h","database":"d"})"}},
      {"/api/scan/ssh",
       "host and user required",
       R"({"host":"127.0.0.1","port":1,"user":"u","password":"p","path":"/x","maxMB":1,)"
       R"("cards":true,"pii":true})",
       {R"({"host":"h","user":"u","port":"22"})", R"({"host":"h","user":"u","maxMB":1.5})",
        R"({"host":"h","user":"u","password":1})", R"({"host":"h","user":"u","path":[]})",
        R"({"host":"h","user":"u","pii":"no"})", R"({"host":"h","user":false})"}},
  };
  return kAll;
}

// Bodies that are not one well-formed JSON object, whatever the endpoint.
std::vector<std::string> Malformed() {
  return {"", "{", "}", "[", "[]", "\"path\"", "nul", "tru", "-", "{\"a\"}", "{a:1}",
          "{'path':'/x'}", "{\"a\":}", "{\"a\":1,}", "{,}", "{\"a\":\"\\x\"}", "{\"a\":\"\\u12\"}",
          "{\"a\":01}", "{\"a\":1e}", "{\"a\":NaN}", "{\"a\":Infinity}", "/* note */ {}",
          "\xEF\xBB\xBF{}", std::string(1 << 20, ' '), std::string(1000000, '['),
          "{\"path\":\"" + std::string(1000000, 'a'),
          "{\"x\":\"" + std::string(1000000, 'a') + "\"}",
          // 100,000 levels inside a value: unclosed, then closed under a key
          // that names no field (parsed, ignored, and still no required field).
          "{\"path\":" + std::string(100000, '['),
          "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}", [] {
            std::string s = "{\"x\":";
            for (int i = 0; i < 100000; ++i) s += "{\"a\":";
            return s;
          }()};
}

// The valid body with bytes that break it put into its first string value.
std::vector<std::string> BrokenStrings(const std::string& valid) {
  const std::size_t at = valid.find("\":\"") + 3;
  std::vector<std::string> out;
  for (const std::string& bad : {
           std::string("\xFF"),
           std::string("\xC3\x28"),
           std::string("\xC0\xAF"),          // overlong
           std::string("\xED\xA0\x80"),      // surrogate
           std::string("\xF4\x90\x80\x80"),  // past U+10FFFF
           std::string("\xE2\x82"),          // cut short
           std::string("\\ud800"),
           std::string("\\udc00x"),
           std::string(1, '\0'),
           std::string("a\0b", 3),
           std::string("\x01"),
           std::string("\n"),
       }) {
    out.push_back(std::string(valid).insert(at, bad));
  }
  out.push_back(std::string(1, '\0') + valid);
  out.push_back(std::string(valid).insert(valid.find("\":"), std::string(1, '\0')));
  out.push_back(std::string(valid).insert(1, "\"p\xFF\":1,"));  // in a key
  return out;
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.Ok()) << app_.Error();
    // A finished scan, so that "no job was started" shows as progress that
    // stays exactly as it was.
    t_.Write("a.txt", "mail ab@x.io\n");
    ASSERT_EQ(HttpPost(app_.Port(), "/api/scan/fs", json({{"path", t_.Path()}}).dump()).status,
              200);
    before_ = app_.WaitDone();
    ASSERT_NE(before_.find("\"findings\":1,"), std::string::npos) << before_;
  }

  void ExpectRefused(const Endpoint& e, const std::string& body, const std::string& kind) {
    const HttpReply r = HttpPost(app_.Port(), e.path, body);
    const std::string shown =
        json(body.substr(0, 80)).dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(r.status, 400) << e.path << " " << kind << " " << shown;
    EXPECT_EQ(r.Header("Content-Type"), "application/json") << e.path << " " << shown;
    EXPECT_EQ(r.body, "{\"error\":\"" + e.message + "\"}\n") << e.path << " " << shown;
  }

  ScannerProcess app_;
  std::string before_;

 private:
  TempDir t_;
};

TEST_F(BadInputTest, RefusedWithTheEndpointsMessageAndNoJob) {
  int sent = 0;
  for (const Endpoint& e : Endpoints()) {
    std::vector<std::pair<std::string, std::string>> bodies;  // kind, body
    for (std::string& b : Malformed()) bodies.emplace_back("malformed", std::move(b));
    // Every proper prefix of a valid body: cut short on the way.
    for (std::size_t n = 0; n < e.valid.size(); ++n) {
      bodies.emplace_back("truncated", e.valid.substr(0, n));
    }
    for (const std::string& b : e.wrongTypes) bodies.emplace_back("wrong type", b);
    for (std::string& b : BrokenStrings(e.valid)) bodies.emplace_back("bad bytes", std::move(b));
    for (const auto& [kind, body] : bodies) ExpectRefused(e, body, kind);
    sent += static_cast<int>(bodies.size());
  }
  std::printf("%d bad bodies refused\n", sent);
  // No job was started: progress is exactly what it was.
  EXPECT_EQ(HttpGet(app_.Port(), "/api/progress").body, before_);
  // The process still serves, and a proper request is still accepted.
  TempDir t;
  t.Write("b.txt", "mail cd@x.io\n");
  const HttpReply r = HttpPost(app_.Port(), "/api/scan/fs", json({{"path", t.Path()}}).dump());
  EXPECT_EQ(r.body, "{\"started\":true}\n");
  const std::string done = app_.WaitDone();
  EXPECT_NE(done.find("\"findings\":1,"), std::string::npos) << done;
  EXPECT_NE(done.find(json(t.Path()).dump()), std::string::npos) << done;
}

// A body far over the 1 MiB limit, with a declared length and chunked: 413,
// the server stops reading long before the body's end (the client's sending
// fails once the connection is closed), and the process does not grow by
// anything like the body's size.
TEST_F(BadInputTest, OversizedBodiesAreRefusedUnread) {
  constexpr std::size_t kBody = 64 << 20;
  constexpr std::size_t kReadAtMost = 32 << 20;  // far more than the socket buffers hold
  const std::string host = "Host: 127.0.0.1:" + std::to_string(app_.Port()) + "\r\n";
  const int64_t beforeKiB = testing::ProcStatusKiB(app_.Pid(), "VmHWM");

  std::string counted = "POST /api/scan/fs HTTP/1.1\r\n" + host +
                        "Content-Length: " + std::to_string(kBody) +
                        "\r\n\r\n{\"path\":\"/tmp\",\"x\":\"";
  counted.resize(counted.size() + kBody - 20, 'a');
  std::size_t sent = 0;
  std::string reply = testing::SendRaw(app_.Port(), counted, &sent);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply.substr(0, 200);
  EXPECT_NE(reply.find("\r\n\r\n{\"error\":\"request body too large\"}\n"), std::string::npos)
      << reply;
  EXPECT_LT(sent, kReadAtMost) << "the declared body was read to its end";
  std::printf("declared 64 MiB body: refused after %zu bytes sent\n", sent);
  counted.clear();
  counted.shrink_to_fit();

  std::string chunked =
      "POST /api/scan/fs HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n";
  for (std::size_t n = 0; n < kBody; n += 0x100000) {
    chunked += "100000\r\n" + std::string(0x100000, 'b') + "\r\n";
  }
  chunked += "0\r\n\r\n";
  reply = testing::SendRaw(app_.Port(), chunked, &sent);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply.substr(0, 200);
  EXPECT_LT(sent, kReadAtMost) << "the chunked body was read to its end";
  std::printf("chunked 64 MiB body: refused after %zu bytes sent\n", sent);

  const int64_t afterKiB = testing::ProcStatusKiB(app_.Pid(), "VmHWM");
  std::printf("two 64 MiB bodies refused; peak RSS %lld KiB before, %lld KiB after\n",
              static_cast<long long>(beforeKiB), static_cast<long long>(afterKiB));
  if (!testing::kSanitizedBuild) {
    EXPECT_LT(afterKiB - beforeKiB, 8 * 1024) << "the process grew with the body";
  }
  EXPECT_EQ(HttpGet(app_.Port(), "/api/progress").body, before_);
}

// A request answered before its body is read (refused, redirected or over the
// limit) ends its connection: the server stops reading long before
// the end of a large body, and what the body holds, here another whole request
// at its start, is never served.
TEST_F(BadInputTest, RequestsAnsweredBeforeTheirBodyEndTheConnection) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(app_.Port()) + "\r\n";
  std::string body = "POST /api/stop HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n";
  body.resize(64 << 20, 'x');
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  struct Case {
    std::string name;
    std::string head;
    std::string status;
  };
  const Case cases[] = {
      {"foreign origin",
       "POST /api/scan/fs HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n", "403"},
      {"redirected path", "POST /api//scan/fs HTTP/1.1\r\n" + host, "301"},
      {"over the limit", "POST /api/scan/fs HTTP/1.1\r\n" + host, "413"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t sent = 0;
    const std::string all = testing::SendUntilClosed(app_.Port(), c.head + length + body, &sent);
    EXPECT_EQ(all.rfind("HTTP/1.1 " + c.status + " ", 0), 0u) << all.substr(0, 200);
    EXPECT_EQ(all.find("HTTP/1.1 ", 1), std::string::npos) << "a second reply:\n" << all;
    EXPECT_LT(sent, std::size_t{32} << 20) << "the body was read to its end";
  }
  EXPECT_EQ(HttpGet(app_.Port(), "/api/progress").body, before_);
}

}  // namespace
}  // namespace kestrune
