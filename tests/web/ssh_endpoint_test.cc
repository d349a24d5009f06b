// The remote scan endpoint: its check, its target text and a whole scan
// started through it against the test SSH server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/fixture_files.h"
#include "support/ssh_fixture.h"
#include "util/json_writer.h"
#include "web/handlers.h"

namespace kestrune::testing {
namespace {

// Waits until the job is done and the scan thread has let go of it (so its
// connection is closed before the test ends).
void WaitForScanEnd(const std::shared_ptr<Job>& job, long othersHolding) {
  while (!DoneOf(*job) || job.use_count() > othersHolding + 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A request body for the test server; switches, when given, are added.
std::string Body(const SshServer& s, const std::string& path, std::optional<bool> cards = {},
                 std::optional<bool> pii = {}, std::optional<bool> skipTestCards = {},
                 std::optional<bool> deep = {}) {
  JsonWriter w;
  w.BeginObject()
      .Key("host")
      .String(s.host)
      .Key("port")
      .Integer(s.port)
      .Key("user")
      .String(s.user)
      .Key("password")
      .String(s.password)
      .Key("path")
      .String(path);
  if (cards) w.Key("cards").Boolean(*cards);
  if (pii) w.Key("pii").Boolean(*pii);
  if (skipTestCards) w.Key("skipTestCards").Boolean(*skipTestCards);
  if (deep) w.Key("deep").Boolean(*deep);
  return w.EndObject().Done();
}

TEST(SshEndpoint, RefusesWithoutHostOrUser) {
  const char* bodies[] = {
      "",
      "{}",
      "not json",
      "[]",
      R"({"host":"127.0.0.1"})",
      R"({"user":"someone"})",
      R"({"host":"","user":"someone"})",
      R"({"host":"127.0.0.1","user":""})",
      R"({"host":"127.0.0.1","user":"someone","port":"22"})",
      R"({"host":"127.0.0.1","user":"someone","maxMB":1.5})",
  };
  for (const char* b : bodies) {
    SCOPED_TRACE(b);
    JobRegistry jobs;
    Reply r = HandleScanSsh(jobs, b);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_EQ(r.body, "{\"error\":\"host and user required\"}\n");
    EXPECT_EQ(jobs.Current(), nullptr);
  }
}

// A scan started through the endpoint: the target names user, host and path
// only; with neither detector chosen both are on; the findings name the host
// and the remote path.
TEST(SshEndpoint, ScansThroughTheEndpoint) {
  const SshServer server = SshServer::FromEnv();
  ScopedHome home(server.home);
  RemoteTree tree(server.root);
  tree.File("sub/mail.txt", "mail pia@example.com\n");

  JobRegistry jobs;
  Reply r = HandleScanSsh(jobs, Body(server, tree.Dir()));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"started\":true}\n");
  std::shared_ptr<Job> job = jobs.Current();
  ASSERT_NE(job, nullptr);
  WaitForScanEnd(job, 1);

  EXPECT_EQ(job->kind, "ssh");
  EXPECT_EQ(job->target, server.user + "@" + server.host + ":" + tree.Dir());
  EXPECT_EQ(job->target.find(server.password), std::string::npos);
  EXPECT_EQ(job->target.find(std::to_string(server.port)), std::string::npos);
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_EQ(job->scanned.load(), 1);
  std::vector<Seen> want = {
      {server.host + ":" + tree.Path("sub/mail.txt"), "line 1", "EMAIL", "pi\u2022@example.com"}};
  EXPECT_EQ(FindingsOf(*job), want);

  // Only the card detectors: the address is not looked for.
  r = HandleScanSsh(jobs, Body(server, tree.Dir(), true, false));
  EXPECT_EQ(r.status, 200);
  job = jobs.Current();
  WaitForScanEnd(job, 1);
  EXPECT_EQ(job->scanned.load(), 1);
  EXPECT_TRUE(FindingsOf(*job).empty());
}

// "skipTestCards" reaches the job of a remote scan: with it, the well-known
// test card number is only counted; without it, both numbers are findings.
TEST(SshEndpoint, SkipTestCardsReachesTheRemoteScan) {
  const SshServer server = SshServer::FromEnv();
  ScopedHome home(server.home);
  RemoteTree tree(server.root);
  const std::string file = tree.File("pay.log", "test 4111-1111-1111-1111 live 4716298355107423\n");
  const std::string source = server.host + ":" + file;
  const Seen testVisa{source, "line 1", "PAN", "411111 " + kBullet6 + " 1111"};
  const Seen realVisa{source, "line 1", "PAN", "471629 " + kBullet6 + " 7423"};
  struct Case {
    std::optional<bool> skip;
    bool jobSkips;
    int64_t suppressed;
    std::vector<Seen> want;
  } cases[] = {
      {std::nullopt, false, 0, {testVisa, realVisa}},
      {false, false, 0, {testVisa, realVisa}},
      {true, true, 1, {realVisa}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip ? (*c.skip ? "true" : "false") : "absent");
    JobRegistry jobs;
    Reply r = HandleScanSsh(jobs, Body(server, tree.Dir(), true, false, c.skip));
    ASSERT_EQ(r.status, 200) << r.body;
    std::shared_ptr<Job> job = jobs.Current();
    ASSERT_NE(job, nullptr);
    WaitForScanEnd(job, 1);
    EXPECT_EQ(ErrorOf(*job), "");
    EXPECT_EQ(job->skipTestCards, c.jobSkips);
    EXPECT_EQ(job->suppressed.load(), c.suppressed);
    EXPECT_EQ(job->scanned.load(), 1);
    EXPECT_EQ(FindingsOf(*job), c.want);
  }
}

// "deep" opens the remote files too: an archive fetched over SFTP gives its
// members, named after the remote path.
TEST(SshEndpoint, DeepLooksInsideRemoteFiles) {
  const SshServer server = SshServer::FromEnv();
  ScopedHome home(server.home);
  RemoteTree tree(server.root);
  const std::string zip =
      tree.File("exports/2024.zip", testing::FixtureBytes("archives.py", "deflate.zip"));
  const std::string source = server.host + ":" + zip;
  struct Case {
    std::optional<bool> deep;
    int64_t scanned, skipped;
    std::vector<Seen> want;
  } cases[] = {
      {std::nullopt, 0, 1, {}},
      {false, 0, 1, {}},
      {true,
       3,
       0,
       {{source + "!/q1/customers.csv", "line 2", "PAN", "411111 " + kBullet6 + " 1111"},
        {source + "!/notes.txt", "line 1", "EMAIL",
         "as\u2022\u2022\u2022\u2022\u2022\u2022@example.com"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deep ? (*c.deep ? "true" : "false") : "absent");
    JobRegistry jobs;
    Reply r = HandleScanSsh(jobs, Body(server, tree.Dir(), {}, {}, {}, c.deep));
    ASSERT_EQ(r.status, 200) << r.body;
    std::shared_ptr<Job> job = jobs.Current();
    ASSERT_NE(job, nullptr);
    WaitForScanEnd(job, 1);
    EXPECT_EQ(ErrorOf(*job), "");
    EXPECT_EQ(job->scanned.load(), c.scanned);
    EXPECT_EQ(job->skipped.load(), c.skipped);
    EXPECT_EQ(FindingsOf(*job), c.want);
  }
}

// An empty path is sent on as it is: the target ends with the colon and the
// scanner walks from "/". The walk is stopped once it has scanned something.
TEST(SshEndpoint, EmptyPathWalksFromTheTop) {
  const SshServer server = SshServer::FromEnv();
  ScopedHome home(server.home);
  JobRegistry jobs;
  Reply r = HandleScanSsh(jobs, Body(server, ""));
  EXPECT_EQ(r.status, 200);
  std::shared_ptr<Job> job = jobs.Current();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->target, server.user + "@" + server.host + ":");
  while (job->scanned.load() == 0 && !DoneOf(*job)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job->RequestStop();
  WaitForScanEnd(job, 1);
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_GE(job->scanned.load(), 1);
  for (const Seen& f : FindingsOf(*job)) {
    EXPECT_EQ(f.source.rfind(server.host + ":/", 0), 0u) << f.source;
  }
}

}  // namespace
}  // namespace kestrune::testing
