// The database scan endpoint: its checks and messages, the job it starts and
// the one finish that ends it.
#include <gtest/gtest.h>

#include <string>

#include "support/job_findings.h"
#include "support/loopback_socket.h"
#include "support/sql_servers.h"
#include "web/handlers.h"

namespace kestrune {
namespace {

using testing::ErrorOf;
using testing::FindingsOf;
using testing::LoopbackSocket;
using testing::TdsServer;
using testing::WaitUntilDone;

// Each body fails one step further along: engine and host are checked before the database name, so
// a body lacking all three gets the first message. A port sent as a string also gets that message,
// although engine and host are both there. "MongoDB" still needs a database, because only the
// exact spelling "mongodb" is exempt.
TEST(ScanDbEndpointTest, RefusesIncompleteRequestsInOrder) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"", "engine and host required"},
      {"not json", "engine and host required"},
      {"{}", "engine and host required"},
      {R"({"engine":"postgres"})", "engine and host required"},
      {R"({"host":"db"})", "engine and host required"},
      {R"({"engine":"postgres","host":"","database":"d"})", "engine and host required"},
      {R"({"engine":"postgres","host":"db","port":"5432","database":"d"})",
       "engine and host required"},
      {R"({"engine":"postgres","host":"db"})", "database name required"},
      {R"({"engine":"MongoDB","host":"db"})", "database name required"},
      {R"({"engine":"oracle","host":"db","database":""})", "database name required"},
  };
  for (const Case& c : cases) {
    // A new registry for each body, so a null Current() shows that this very request started no
    // job.
    JobRegistry jobs;
    Reply r = HandleScanDb(jobs, c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.contentType, "application/json") << c.body;
    EXPECT_EQ(r.body, "{\"error\":\"" + c.want + "\"}\n") << c.body;
    EXPECT_EQ(jobs.Current(), nullptr) << c.body;
  }
}

// An unknown engine is not refused up front: the reply is 200 and the error arrives later through
// the job. Engine names are case-sensitive ("Postgres" is unsupported) while the JSON keys are not
// ("ENGINE", "Host"). The target keeps the engine as it was sent, quote included.
TEST(ScanDbEndpointTest, AcceptedRequestsEndWithTheScannersError) {
  struct Case {
    std::string body;
    std::string target;
    std::string err;
  } cases[] = {
      {R"({"engine":"oracle","host":"db.example","port":1521,"user":"scott",)"
       R"("password":"Tiger-Secret-9","database":"orcl"})",
       "oracle://db.example/orcl", R"(unsupported engine "oracle")"},
      {R"({"engine":"Postgres","host":"db.example","database":"app"})", "Postgres://db.example/app",
       R"(unsupported engine "Postgres")"},
      {R"({"ENGINE":"my\"sql","Host":"h","database":"d"})", "my\"sql://h/d",
       R"(unsupported engine "my\"sql")"},
  };
  for (const Case& c : cases) {
    JobRegistry jobs;
    Reply r = HandleScanDb(jobs, c.body);
    EXPECT_EQ(r.status, 200) << c.body;
    EXPECT_EQ(r.body, "{\"started\":true}\n") << c.body;
    EXPECT_EQ(r.contentType, "") << c.body;
    std::shared_ptr<Job> job = jobs.Current();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->kind, "db");
    EXPECT_EQ(job->target, c.target);
    // The scan runs after the reply, so the error is read only once the job is done.
    WaitUntilDone(*job);
    EXPECT_EQ(ErrorOf(*job), c.err) << c.body;
  }
}

// With no database the target ends in a bare slash. How the scan ends is not checked, only that it
// does; the wait also keeps the socket and registry alive until then.
TEST(ScanDbEndpointTest, MongoDBNeedsNoDatabase) {
  LoopbackSocket closed(false);
  JobRegistry jobs;
  Reply r = HandleScanDb(jobs, R"({"engine":"mongodb","host":"127.0.0.1","port":)" +
                                   std::to_string(closed.Port()) + "}");
  EXPECT_EQ(r.status, 200) << r.body;
  ASSERT_NE(jobs.Current(), nullptr);
  EXPECT_EQ(jobs.Current()->target, "mongodb://127.0.0.1/");
  WaitUntilDone(*jobs.Current());
}

TEST(ScanDbEndpointTest, ScansToTheEndAndHidesThePassword) {
  TdsServer srv;
  JobRegistry jobs;
  // The port is spliced in because it is known only once the server is up. Only "pii" is switched
  // on, which is why no PAN may turn up below.
  const std::string body = R"({"engine":"sqlserver","host":"127.0.0.1","port":)" +
                           std::to_string(srv.Port()) +
                           R"(,"user":"ks_scan","password":"p@ss w:rd/1","database":"ksdata",)"
                           R"("rows":0,"pii":true})";
  Reply r = HandleScanDb(jobs, body);
  ASSERT_EQ(r.status, 200) << r.body;
  std::shared_ptr<Job> job = jobs.Current();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->target, "sqlserver://127.0.0.1/ksdata");
  WaitUntilDone(*job);
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_EQ(job->scanned.load(), 4);
  EXPECT_EQ(job->skipped.load(), 2);
  const auto findings = FindingsOf(*job);
  std::size_t many = 0;
  for (const auto& f : findings) {
    // The comparison adds 1 for a finding from this table and 0 for others, so the total must
    // match the 200-row sample.
    many += f.source == "dbo.many";
    EXPECT_NE(f.type, "PAN") << "only the personal-data detectors were asked for";
  }
  EXPECT_EQ(many, 200u) << "rows 0 samples 200";

  // A wrong password: the job ends with the login error, which never holds it.
  const std::string wrong =
      R"({"engine":"sqlserver","host":"127.0.0.1","port":)" + std::to_string(srv.Port()) +
      R"(,"user":"ks_scan","password":"Wrong-Secret-42","database":"ksdata"})";
  // The same registry takes a second scan only because the first has finished; otherwise the reply
  // would be 409. Holding the old job keeps its address from being reused, so the pointer
  // comparison below is reliable.
  Reply again = HandleScanDb(jobs, wrong);
  ASSERT_EQ(again.status, 200) << again.body;
  ASSERT_NE(jobs.Current(), job);
  WaitUntilDone(*jobs.Current());
  const std::string err = ErrorOf(*jobs.Current());
  EXPECT_EQ(err, "connection failed: Login failed for user 'ks_scan'.");
  EXPECT_EQ(err.find("Wrong-Secret-42"), std::string::npos);
  EXPECT_EQ(jobs.Current()->target.find("Wrong-Secret-42"), std::string::npos);
}

// The job is started directly in the registry and nothing here finishes it, so it still counts as
// running when the request comes. The body is complete, which leaves the running job as the only
// ground for refusal.
TEST(ScanDbEndpointTest, RefusedWhileAScanRuns) {
  JobRegistry jobs;
  auto [running, ok] = jobs.StartJob("fs", "/data");
  ASSERT_TRUE(ok);
  Reply r = HandleScanDb(jobs, R"({"engine":"postgres","host":"db","database":"d"})");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "{\"error\":\"a scan is already running\"}\n");
  // The refused request must leave the running job in place as the current one.
  EXPECT_EQ(jobs.Current(), running);
}

}  // namespace
}  // namespace kestrune
