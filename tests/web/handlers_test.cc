/*
 * Calls the request handlers directly, without a socket, and compares status, content type and
 * JSON body with exact text. A JobRegistry carries the state: StartJob makes a job the current
 * one, Emit and the counters change it, Finish ends it, and the progress, results and stop
 * handlers find it through the registry. The folder scan handler works the other way round: it
 * parses a body and then either starts a job itself or refuses with 400 or 409. Tests build their
 * own registries, so no job carries over from one to another.
 */
#include "web/handlers.h"

#include <gtest/gtest.h>

#include "support/job_findings.h"
#include "web/ui.h"

namespace kestrune {
namespace {

// Fills the six leading members of Finding by position, so their order in the struct matters here.
// testCard isn't set, and a test that needs it sets it afterwards.
Finding MakeTestFinding(std::string source, std::string location, std::string type,
                        std::string detail, std::string masked, bool critical) {
  return Finding{std::move(source), std::move(location), std::move(type),
                 std::move(detail), std::move(masked),   critical};
}

TEST(HandlePageTest, RootServesThePageOtherPathsAreNotFound) {
  const Reply page = HandlePage("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, kUiHtml);
  // The match is exact: near misses such as "//" and the empty path get the 404 as well, not the
  // page.
  for (const char* path : {"/index.html", "/ui.html", "/favicon.ico", "/api", "//", ""}) {
    const Reply r = HandlePage(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8") << path;
    EXPECT_EQ(r.body, "404 page not found\n") << path;
    // Checks the size first, so that reading headers[0] is valid and an extra header is noticed.
    ASSERT_EQ(r.headers.size(), 1u) << path;
    EXPECT_EQ(r.headers[0],
              std::make_pair(std::string("X-Content-Type-Options"), std::string("nosniff")));
  }
}

TEST(ProgressResultsTest, BeforeAnyJob) {
  JobRegistry jobs;
  const Reply p = HandleProgress(jobs);
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(p.contentType, "application/json");
  // With no job the reply has just these two members, so a reader can't count on "scanned" or
  // "counts" being there.
  EXPECT_EQ(p.body, "{\"done\":false,\"running\":false}\n");
  const Reply r = HandleResults(jobs);
  EXPECT_EQ(r.contentType, "application/json");
  // Before any job "findings" is an empty array, while a job that found nothing gives null. A
  // client has to accept both.
  EXPECT_EQ(r.body, "{\"findings\":[]}\n");
}

TEST(ProgressResultsTest, JobWithoutFindings) {
  JobRegistry jobs;
  // StartJob returns the job and whether it was started. The handlers below get only the registry,
  // so they see this job because it is now the current one.
  auto [job, ok] = jobs.StartJob("fs", "/data");
  ASSERT_TRUE(ok);
  // Sets the counters directly in place of a scan. They must appear unchanged in the progress
  // reply, both while the job runs and after it ends.
  job->scanned = 3;
  job->skipped = 2;
  EXPECT_EQ(HandleProgress(jobs).body,
            "{\"counts\":{},\"done\":false,\"error\":\"\",\"findings\":0,\"kind\":\"fs\","
            "\"running\":true,\"scanned\":3,\"skipped\":2,\"target\":\"/data\","
            "\"truncated\":false}\n");
  // Finish with an error turns "running" off and "done" on and fills "error". The counters and the
  // target stay, and the job stays current, so both replies can still report it.
  job->Finish(Status::Error("connection failed: no route"));
  EXPECT_EQ(HandleProgress(jobs).body,
            "{\"counts\":{},\"done\":true,\"error\":\"connection failed: no route\","
            "\"findings\":0,\"kind\":\"fs\",\"running\":false,\"scanned\":3,\"skipped\":2,"
            "\"target\":\"/data\",\"truncated\":false}\n");
  EXPECT_EQ(HandleResults(jobs).body,
            "{\"counts\":{},\"error\":\"connection failed: no route\",\"findings\":null,"
            "\"kind\":\"fs\",\"scanned\":3,\"skipped\":2,\"target\":\"/data\","
            "\"truncated\":false}\n");
}

TEST(ProgressResultsTest, JobWithFindingsKeysInByteOrderAndEscapes) {
  JobRegistry jobs;
  auto [job, ok] = jobs.StartJob("db", "a<b>&c\xff");
  ASSERT_TRUE(ok);
  // Recorded in an order that differs from the byte order of the types.
  job->Emit(
      MakeTestFinding("t<1>", "row 1 \xC2\xB7 c", "PHONE", "Indian mobile number",
                      "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                      "3210",
                      false));
  // AADHAAR is emitted second but comes first in "counts", whose keys are sorted. The "findings"
  // array keeps the order of the Emit calls, so PHONE stays first there.
  job->Emit(
      MakeTestFinding("f&\xfe", "line 2", "AADHAAR", "Aadhaar number (Verhoeff-valid)", "x", true));
  job->Emit(MakeTestFinding("f", "line 3", "PHONE", "Indian mobile number", "y", false));
  EXPECT_EQ(HandleProgress(jobs).body,
            "{\"counts\":{\"AADHAAR\":1,\"PHONE\":2},\"done\":false,\"error\":\"\","
            "\"findings\":3,\"kind\":\"db\",\"running\":true,\"scanned\":0,\"skipped\":0,"
            "\"target\":\"a\\u003cb\\u003e\\u0026c\\ufffd\",\"truncated\":false}\n");
  // Inside a finding the members keep a fixed order that isn't alphabetical, from source to
  // critical, while the outer object has its keys sorted. The UTF-8 bytes of the middle dot and
  // the bullets pass through unescaped.
  EXPECT_EQ(
      HandleResults(jobs).body,
      "{\"counts\":{\"AADHAAR\":1,\"PHONE\":2},\"error\":\"\",\"findings\":["
      "{\"source\":\"t\\u003c1\\u003e\",\"location\":\"row 1 \xC2\xB7 c\",\"type\":\"PHONE\","
      "\"detail\":\"Indian mobile number\",\"masked\":"
      "\"\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
      "3210\",\"critical\":false},"
      "{\"source\":\"f\\u0026\\ufffd\",\"location\":\"line 2\",\"type\":\"AADHAAR\","
      "\"detail\":\"Aadhaar number (Verhoeff-valid)\",\"masked\":\"x\",\"critical\":true},"
      "{\"source\":\"f\",\"location\":\"line 3\",\"type\":\"PHONE\",\"detail\":"
      "\"Indian mobile number\",\"masked\":\"y\",\"critical\":false}],"
      "\"kind\":\"db\",\"scanned\":0,\"skipped\":0,\"target\":\"a\\u003cb\\u003e\\u0026c\\ufffd\","
      "\"truncated\":false}\n");
}

TEST(ProgressResultsTest, TruncatedShows) {
  JobRegistry jobs;
  auto [job, ok] = jobs.StartJob("fs", "/");
  ASSERT_TRUE(ok);
  // The <= emits one finding more than kMaxPerSource, all from source "s". The count must stop at
  // 300, and the one left over is what turns "truncated" on.
  for (int i = 0; i <= kMaxPerSource; ++i)
    job->Emit(MakeTestFinding("s", "l", "EMAIL", "d", "m", false));
  EXPECT_NE(HandleProgress(jobs).body.find("\"findings\":300,"), std::string::npos);
  // The closing brace in the searched text also pins "truncated" as the last member of the object.
  EXPECT_NE(HandleProgress(jobs).body.find("\"truncated\":true}"), std::string::npos);
  EXPECT_NE(HandleResults(jobs).body.find("\"truncated\":true}"), std::string::npos);
}

// "suppressed" stands between "skipped" and "target" when the job skips test
// card numbers, and nowhere else; the results reply never has it.
TEST(ProgressResultsTest, SuppressedOnlyWhenTheJobSkipsTestCards) {
  // Both cases emit the same two findings, one of them marked as a test card. Without skipping the
  // count is 2. With skipping it is 1 and "suppressed" is 1, so the two still add up to what was
  // emitted.
  struct Case {
    bool skip;
    std::string progress;
  } cases[] = {
      {false,
       "{\"counts\":{\"PAN\":2},\"done\":false,\"error\":\"\",\"findings\":2,\"kind\":\"fs\","
       "\"running\":true,\"scanned\":3,\"skipped\":2,\"target\":\"/data\","
       "\"truncated\":false}\n"},
      {true,
       "{\"counts\":{\"PAN\":1},\"done\":false,\"error\":\"\",\"findings\":1,\"kind\":\"fs\","
       "\"running\":true,\"scanned\":3,\"skipped\":2,\"suppressed\":1,\"target\":\"/data\","
       "\"truncated\":false}\n"},
  };
  for (const Case& c : cases) {
    JobRegistry jobs;
    auto [job, ok] = jobs.StartJob("fs", "/data", c.skip);
    ASSERT_TRUE(ok);
    job->scanned = 3;
    job->skipped = 2;
    Finding test = MakeTestFinding("f", "line 1", "PAN", "Visa", "411111 x 1111", false);
    // The job goes by this flag. Nothing in the Emit calls below tells the two findings apart
    // otherwise except their line and masked digits.
    test.testCard = true;
    job->Emit(test);
    job->Emit(MakeTestFinding("f", "line 2", "PAN", "Visa", "471629 x 7423", false));
    EXPECT_EQ(HandleProgress(jobs).body, c.progress) << "skip " << c.skip;
    const std::string results = HandleResults(jobs).body;
    EXPECT_EQ(results.find("suppressed"), std::string::npos) << results;
    // Compares two booleans: the digits of the test card must be in the results exactly when
    // skipping is off. The next check makes sure the other card is there in both cases.
    EXPECT_EQ(results.find("411111") != std::string::npos, !c.skip) << results;
    EXPECT_NE(results.find("471629"), std::string::npos) << results;
  }
}

TEST(StopTest, AlwaysOkSetsTheFlagOfTheCurrentJob) {
  JobRegistry jobs;
  // With no job there is nothing to stop, yet the reply is the same success.
  const Reply none = HandleStop(jobs);
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.contentType, "");  // the server's default
  EXPECT_EQ(none.body, "{\"ok\":true}\n");
  auto [job, ok] = jobs.StartJob("fs", "/");
  ASSERT_TRUE(ok);
  EXPECT_EQ(HandleStop(jobs).body, "{\"ok\":true}\n");
  // A stop request only raises a flag that the job can look at. The job isn't finished by it,
  // which is why Finish is still called below.
  EXPECT_TRUE(job->Stopped());
  job->Finish();
  // Stopping a job that has already ended is accepted too and must not leave an error on it.
  EXPECT_EQ(HandleStop(jobs).body, "{\"ok\":true}\n");
  EXPECT_EQ(testing::ErrorOf(*job), "");
}

TEST(ScanFsEndpointTest, RefusedRequestsStartNoJob) {
  // Covers bodies that are blank, malformed or not an object, a path that is absent, empty, null
  // or of another type, and options of the wrong type. For maxMB the spelling counts: 1e3 is
  // refused although its value is whole, and 9223372036854775808 is one more than a signed 64-bit
  // integer holds.
  const char* bodies[] = {
      "",
      "   ",
      "not json",
      "{}",
      "null",
      "[]",
      R"({"path":""})",
      R"({"path":null})",
      R"({"path":5})",
      R"({"path":"/tmp","maxMB":"1"})",
      R"({"path":"/tmp","maxMB":1.5})",
      R"({"path":"/tmp","maxMB":1e3})",
      R"({"path":"/tmp","cards":1})",
      R"({"path":"/tmp","pii":"true"})",
      R"({"path":"/tmp","skipTestCards":1})",
      R"({"path":"/tmp","skipTestCards":"yes"})",
      R"({"path":"/tmp","maxMB":9223372036854775808})",
      R"({"path":["/tmp"]})",
      R"({"path":"/tmp")",
  };
  for (const char* body : bodies) {
    // A new registry for each body, so that a null Current below proves that this very request
    // started nothing.
    JobRegistry jobs;
    const Reply r = HandleScanFs(jobs, body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.contentType, "application/json") << body;
    // The message is the same whatever was wrong, even when the path was fine and another member
    // was not.
    EXPECT_EQ(r.body, "{\"error\":\"path required\"}\n") << body;
    EXPECT_EQ(jobs.Current(), nullptr) << body;
  }
}

TEST(ScanFsEndpointTest, StartsAJobOfKindFsWithThePathAsSent) {
  JobRegistry jobs;
  // A root that does not exist: the scan ends at once with one skipped item.
  const std::string path = "/nonexistent/kestrune test <&>";
  // Two things are let through on purpose of the check: a negative maxMB, and text after the
  // closing brace of the object.
  const Reply r = HandleScanFs(jobs, R"({"path":")" + path + R"(","maxMB":-4} trailing)");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "");
  EXPECT_EQ(r.body, "{\"started\":true}\n");
  // The scan may already be over at this point, so Current has to return a finished job as well.
  // The shared pointer keeps the job alive while the test reads it.
  const std::shared_ptr<Job> job = jobs.Current();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->kind, "fs");
  EXPECT_EQ(job->target, path);
}

TEST(ScanFsEndpointTest, RefusedWhileAJobRuns) {
  JobRegistry jobs;
  // Started by hand and never finished, so the registry is certainly busy when the request comes,
  // with no timing involved.
  auto [running, ok] = jobs.StartJob("db", "x");
  ASSERT_TRUE(ok);
  const Reply r = HandleScanFs(jobs, R"({"path":"/tmp"})");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.body, "{\"error\":\"a scan is already running\"}\n");
  // The refused request must leave the same job in place and, as the next check shows, still
  // running.
  EXPECT_EQ(jobs.Current(), running);
  running->WithLock([](const Job::Fields& f) { EXPECT_TRUE(f.running); });
}

}  // namespace
}  // namespace kestrune
