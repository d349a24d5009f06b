/*
 * Checks the routing layer by direct calls, with no socket: tables pair an input string with the
 * exact result expected from path cleaning, path escaping, and the Host and Origin checks for port
 * 7833. The last test sends paths through Route with one shared JobRegistry, so a path that
 * wrongly reached a scan endpoint would show up in the reply and as a current job. A mismatch does
 * not stop a table, and its message prints the input that caused it.
 */
#include "web/routes.h"

#include <gtest/gtest.h>

#include "util/path_clean.h"

namespace kestrune {
namespace {

// nullopt means that no redirect is sent. "/..." gives nullopt because three dots are an ordinary
// name, while "/.." cannot climb above the root and becomes "/".
TEST(RedirectPathTest, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {"/", std::nullopt},
      {"/api/progress", std::nullopt},
      {"/api/stop/", std::nullopt},  // a trailing slash is kept, so no redirect
      {"/api", std::nullopt},
      {"//api/progress", "/api/progress"},
      {"/a/../api/progress", "/api/progress"},
      {"/./api/progress", "/api/progress"},
      {"/api/./progress", "/api/progress"},
      {"/api//progress", "/api/progress"},
      {"/..", "/"},
      {"/.", "/"},
      {"/a/b/../", "/a/"},
      {"/a/./", "/a/"},
      {"/a//", "/a/"},
      {"/...", std::nullopt},
      {"*", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RedirectPath(c.in), c.want) << "in: " << c.in;
}

TEST(EscapePathTest, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/api/progress", "/api/progress"},   {"/a b", "/a%20b"},
      {"/a?b#c%", "/a%3Fb%23c%25"},         {"/\xC3\xA9", "/%C3%A9"},
      {"/-_.~$&+,:;=@", "/-_.~$&+,:;=@"},   {"/\"<>\\", "/%22%3C%3E%5C"},
      {std::string("/\0\n", 3), "/%00%0A"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapePath(c.in), c.want) << "in: " << c.in;
}

// The port is compared as text, so 07833 is refused although it is the same number. Letter case in
// the name does not matter, but a trailing dot does.
TEST(GuardTest, Host) {
  struct Case {
    std::string host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:7833", true},
      {"localhost:7833", true},
      {"LocalHost:7833", true},
      {"127.0.0.1", false},
      {"localhost", false},
      {"127.0.0.1:7834", false},
      {"127.0.0.1:78333", false},
      {"127.0.0.1:07833", false},
      {"evil.example:7833", false},
      {"127.0.0.1.evil.example:7833", false},
      {"localhost.:7833", false},
      {"[::1]:7833", false},
      {"", false},
      {":7833", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HostAllowed(c.host, 7833), c.ok) << "host: " << c.host;
}

TEST(GuardTest, Origin) {
  struct Case {
    std::string origin;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:7833", true},
      {"http://localhost:7833", true},
      {"https://127.0.0.1:7833", false},
      {"http://127.0.0.1:7833/", false},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1:7833.evil.example", false},
      {"http://evil.example", false},
      {"null", false},
      {"", false},
      {"http://", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginAllowed(c.origin, 7833), c.ok) << "origin: " << c.origin;
  }
}

TEST(RouteTest, OnlyExactPathsReachTheEndpoints) {
  JobRegistry jobs;
  for (const char* path :
       {"/api", "/api/", "/api/stop/", "/api/progress/", "/API/progress", "/ui.html",
        "/favicon.ico", "/index.html", "/api/scan", "/api/scan/", "/api/scan/fs/"}) {
    const Reply r = Route(jobs, path, R"({"path":"/tmp"})");
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "404 page not found\n") << path;
  }
  // Each path above came with a body that could start a scan, so a null job shows that none got
  // through.
  EXPECT_EQ(jobs.Current(), nullptr);
  EXPECT_EQ(Route(jobs, "/api/progress", "").body, "{\"done\":false,\"running\":false}\n");
  EXPECT_EQ(Route(jobs, "/api/results", "").body, "{\"findings\":[]}\n");
  EXPECT_EQ(Route(jobs, "/api/stop", "").body, "{\"ok\":true}\n");
  EXPECT_EQ(Route(jobs, "/", "").status, 200);
}

}  // namespace
}  // namespace kestrune
