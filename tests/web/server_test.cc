// The real executable, driven over HTTP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/paths.h"
#include "support/scanner_process.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::HttpGet;
using testing::HttpPost;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ScannerProcess;
using testing::SendHttp;
using testing::TempDir;

// Gives exactly one EMAIL finding. The closing newline matters: repeated n times it gives n
// findings on n lines, and at the head of a larger buffer it stays a line of its own.
constexpr std::string_view kOneFinding = "mail ab@x.io\n";
// What progress says before the first scan of a process. A finished job is still reported
// afterwards, so seeing this text again proves that no scan was ever started.
constexpr const char* kNoJob = "{\"done\":false,\"running\":false}\n";

// The text in more goes in raw before the closing brace, so it must begin with a comma:
// FsBody("/t", ",\"maxMB\":1") gives {"path":"/t","maxMB":1}. Only quotes and backslashes are
// escaped, so a path with control characters needs a body written out by the test itself.
std::string FsBody(const std::string& path, const std::string& more = "") {
  // Written by hand: the JSON library refuses bytes that are not UTF-8.
  std::string out = "{\"path\":\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"" + more + "}";
}

// The false argument turns exceptions off: a body that is not JSON comes back as a discarded value
// instead of throwing here.
json Parse(const HttpReply& r) { return json::parse(r.body, nullptr, false); }

// GoogleTest builds a new fixture for each test, so each one gets its own scanner process with no
// earlier job. The checks against kNoJob depend on that.
class ServerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests need not check again that the
  // scanner came up.
  void SetUp() override { ASSERT_TRUE(app_.Ok()) << app_.Error(); }

  // Starts a folder scan, waits for its end and returns the results.
  json ScanToEnd(const std::string& body) {
    // No scan may be running when this is called, or the start is refused with 409. The checks are
    // EXPECT and not ASSERT because ASSERT macros cannot be used in a function that returns a
    // value.
    const HttpReply started = HttpPost(app_.Port(), "/api/scan/fs", body);
    EXPECT_EQ(started.body, "{\"started\":true}\n") << body;
    const std::string progress = app_.WaitDone();
    EXPECT_NE(progress.find("\"done\":true"), std::string::npos) << progress;
    return Parse(HttpGet(app_.Port(), "/api/results"));
  }

  ScannerProcess app_;
};

TEST_F(ServerTest, ConsoleLinesAndBrowser) {
  const std::vector<std::string> want = {
      "Kestrune Data Scanner v1.0.0",
      "UI: " + app_.Url() + "  (localhost only \xE2\x80\x94 nothing leaves this machine)"};
  // The console must hold these two lines and no others. The bytes E2 80 94 in the second are a
  // dash in UTF-8.
  EXPECT_EQ(app_.ConsoleLines(), want);
  EXPECT_EQ(app_.WaitForOpener(), app_.Url() + "\n");
  // Requests, a scan and refusals print nothing.
  TempDir t;
  t.Write("a.txt", kOneFinding);
  ScanToEnd(FsBody(t.Path()));
  // An empty object is refused with 400 and the unknown path below gets 404, which covers both
  // kinds of refusal.
  HttpPost(app_.Port(), "/api/scan/fs", "{}");
  HttpGet(app_.Port(), "/nothing");
  // Has to come last, since it stops the server. The start-up lines were already checked above, so
  // an empty string means nothing was printed after them.
  EXPECT_EQ(app_.StopAndCollectOutput(), "");
}

TEST(StartUpTest, FallsBackToAFreePortWhen7833IsTaken) {
  // SOCK_CLOEXEC keeps the scanner started below from inheriting this socket, so the port is held
  // by the test alone.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  int yes = 1;  // so that connections of earlier tests in TIME_WAIT do not block it
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(7833);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Other tests' servers take 7833 for a moment too: wait for the port rather
  // than rely on a holder that may let it go before the scanner starts.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A failed bind leaves the socket usable, so the same descriptor is tried again every 20 ms for
  // up to 20 seconds.
  while (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Binding alone is not enough: on Linux two sockets that both set SO_REUSEADDR can share a port
  // while neither listens. Listening makes the port truly taken.
  listen(fd, 1);
  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  EXPECT_NE(app.Port(), 7833);
  // The line must show the port really in use, not the preferred one, because this is the address
  // the user will open.
  EXPECT_EQ(app.ConsoleLines().at(1),
            "UI: http://127.0.0.1:" + std::to_string(app.Port()) +
                "  (localhost only \xE2\x80\x94 nothing leaves this machine)");
  EXPECT_EQ(app.WaitForOpener(), app.Url() + "\n");
  EXPECT_EQ(HttpGet(app.Port(), "/api/progress").body, kNoJob);
  close(fd);
}

TEST(StartUpTest, NoLoopbackMeansOneLineAndAFailureStatus) {
  // A network namespace of its own, with no loopback address at all.
  const std::string noLoopback = "ip link set lo up && ip addr del 127.0.0.1/8 dev lo";
  // A trial run of the same set-up without the scanner. If it fails, the machine does not allow
  // such namespaces, and the test is skipped instead of blaming the scanner.
  if (std::system(("unshare -n sh -c '" + noLoopback + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "cannot make a network namespace without loopback here (unshare -n, ip)";
  }
  // With sh -c, the first argument after the script becomes $0, so the scanner's path has to
  // follow these words. exec replaces the shell, which makes the exit status the scanner's own.
  const testing::ExitResult r =
      testing::RunScannerToExit({"unshare", "-n", "sh", "-c", noLoopback + " && exec \"$0\""});
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.exitCode, -1) << r.output;
  EXPECT_EQ(r.output.rfind("cannot bind localhost: ", 0), 0u) << r.output;
  // The prefix must be followed by a reason, so the output has to be longer than the bare prefix
  // and its newline.
  EXPECT_GT(r.output.size(), std::string("cannot bind localhost: \n").size()) << r.output;
  // The first newline is also the last character, hence exactly one line. On empty output both
  // sides would be npos and agree, so it is the prefix check above that catches that case.
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
}

// The client libraries print nothing of their own, even from their start-up
// code before main: with no shared memory to use (a read-only /dev/shm), the
// MongoDB client falls back and would warn about it.
TEST(StartUpTest, NoLibraryWarningsOnTheConsole) {
  // The mount namespace (-m) keeps the read-only /dev/shm out of sight of the rest of the machine.
  // Taking the loopback address away makes the scanner exit soon after start-up, so its whole
  // output can be compared.
  const std::string setup =
      "mount -t tmpfs -o ro tmpfs /dev/shm && ip link set lo up && ip addr del 127.0.0.1/8 dev lo";
  if (std::system(("unshare -n -m sh -c '" + setup + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "cannot make mount and network namespaces here (unshare -n -m, mount, ip)";
  }
  const testing::ExitResult r =
      testing::RunScannerToExit({"unshare", "-n", "-m", "sh", "-c", setup + " && exec \"$0\""});
  // A warning before the scanner's own line would break the prefix check, and one after it would
  // break the newline check, so the two together leave no room for extra output.
  EXPECT_EQ(r.output.rfind("cannot bind localhost: ", 0), 0u) << r.output;
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
}

TEST_F(ServerTest, RepliesByteForByte) {
  const int port = app_.Port();
  HttpReply r = HttpGet(port, "/api/progress");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, kNoJob);
  r = HttpGet(port, "/api/results");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, "{\"findings\":[]}\n");
  // Stop answers ok even when there is no job, and the progress request below shows that it did
  // not create one.
  r = HttpPost(port, "/api/stop", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  EXPECT_EQ(HttpGet(port, "/api/progress").body, kNoJob);

  // A folder and a file whose names need escapes: < & > and a byte that is
  // not UTF-8. The mobile number comes first, the counts still in byte order.
  TempDir t;
  const std::string root = t.MakeDir("d<&>");
  t.Write("d<&>/f\xff.txt", "call 9876543210\nmail ab@x.io\n");
  const std::string jsonRoot = t.Path() + "/d\\u003c\\u0026\\u003e";
  r = HttpPost(port, "/api/scan/fs", FsBody(root));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.body, "{\"started\":true}\n");
  // The keys come in alphabetical order, and the phone found first does not put PHONE ahead of
  // EMAIL in the counts.
  EXPECT_EQ(app_.WaitDone(),
            "{\"counts\":{\"EMAIL\":1,\"PHONE\":1},\"done\":true,\"error\":\"\","
            "\"findings\":2,\"kind\":\"fs\",\"running\":false,\"scanned\":1,"
            "\"skipped\":0,\"target\":\"" +
                jsonRoot + "\",\"truncated\":false}\n");
  // Of the ten digits 9876543210 the first six become bullets (E2 80 A2 each) and 3210 stays. In
  // the expected text 3210 needs a string literal of its own: placed right after \xA2, its digits
  // would be read as part of the hex escape.
  r = HttpGet(port, "/api/results");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(
      r.body,
      "{\"counts\":{\"EMAIL\":1,\"PHONE\":1},\"error\":\"\",\"findings\":["
      "{\"source\":\"" +
          jsonRoot +
          "/f\\ufffd.txt\",\"location\":\"line 1\",\"type\":\"PHONE\",\"detail\":\"Indian mobile "
          "number\",\"masked\":\"\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80"
          "\xA2\xE2\x80\xA2"
          "3210\",\"critical\":false},{\"source\":\"" +
          jsonRoot +
          "/f\\ufffd.txt\",\"location\":\"line 2\",\"type\":\"EMAIL\",\"detail\":\"Email "
          "address\",\"masked\":\"ab@x.io\",\"critical\":false}],\"kind\":\"fs\","
          "\"scanned\":1,\"skipped\":0,\"target\":\"" +
          jsonRoot + "\",\"truncated\":false}\n");

  // A scan that found nothing: findings null, counts empty.
  TempDir quiet;
  quiet.Write("q.txt", "nothing here\n");
  // A finished scan without findings gives null, whereas the reply before any scan has an empty
  // array, so a client must accept both.
  ScanToEnd(FsBody(quiet.Path()));
  EXPECT_EQ(HttpGet(port, "/api/results").body,
            "{\"counts\":{},\"error\":\"\",\"findings\":null,\"kind\":\"fs\",\"scanned\":1,"
            "\"skipped\":0,\"target\":\"" +
                quiet.Path() + "\",\"truncated\":false}\n");
}

TEST_F(ServerTest, FolderScanRules) {
  TempDir t;
  const std::string& r = t.Path();
  // The first four are scanned, the rest lie in folders that are passed over. Folder names match
  // at any depth but with exact case, so Node_Modules and PROC are read while node_modules and
  // proc are not. A leading dot rules out a folder, not a file: .env is read, .hidden/x.txt is
  // not.
  for (const char* f : {"a.txt", ".env", "sub/Node_Modules/y.txt", "PROC/q.txt",
                        "sub/deep/node_modules/x.txt", "sub/proc/x.txt", "sub/sys/x.txt",
                        "x/dev/x.txt", ".hidden/x.txt", "sub/.git/x.txt", "x/__pycache__/x.txt"}) {
    t.Write(f, kOneFinding);
  }
  // With maxMB 1 the limit is 1,048,576 bytes and is inclusive, so one byte more is skipped.
  // Replacing the head with text of equal length keeps both sizes exact.
  std::string ok(1048576, 'a'), tooBig(1048577, 'a');
  ok.replace(0, kOneFinding.size(), kOneFinding);
  tooBig.replace(0, kOneFinding.size(), kOneFinding);
  t.Write("big-ok.txt", ok);
  t.Write("big-no.txt", tooBig);
  std::string zero511(600, 'a'), zero512(600, 'a');
  zero511[511] = '\0';
  zero512[512] = '\0';
  t.Write("zero511.bin", zero511 + "\n" + std::string(kOneFinding));
  t.Write("zero512.txt", zero512 + "\n" + std::string(kOneFinding));
  t.Write("empty.txt", "");
  // Were the link followed, sub/Node_Modules/y.txt would be found a second time under link-dir. It
  // counts once as skipped instead.
  ASSERT_EQ(symlink((t / "sub").c_str(), (t / "link-dir").c_str()), 0);

  const json res = ScanToEnd(FsBody(r, ",\"maxMB\":1"));
  std::map<std::string, std::string> got;  // source -> location
  // A second finding from the same source would overwrite the first here, so it is the count of 6
  // checked below that rules out duplicates.
  for (const json& f : res["findings"]) got[f["source"]] = f["location"];
  const std::map<std::string, std::string> want = {
      {r + "/a.txt", "line 1"},
      {r + "/.env", "line 1"},
      {r + "/sub/Node_Modules/y.txt", "line 1"},
      {r + "/PROC/q.txt", "line 1"},
      {r + "/big-ok.txt", "line 1"},
      {r + "/zero512.txt", "line 2"},
  };
  EXPECT_EQ(got, want) << res.dump();
  EXPECT_EQ(res["scanned"], 6) << res.dump();
  // Files inside passed-over folders are not counted at all; otherwise the seven of them would
  // raise this number to 11.
  EXPECT_EQ(res["skipped"], 4) << res.dump();  // big-no, zero511, empty, link-dir
  EXPECT_EQ(res["counts"], json({{"EMAIL", 6}}));
}

TEST_F(ServerTest, RootForms) {
  TempDir t;
  t.Write("tree/a.txt", kOneFinding);
  t.Write("tree/.git/b.txt", kOneFinding);
  ASSERT_EQ(symlink((t / "tree").c_str(), (t / "link").c_str()), 0);
  // The rules hold for the root too: a root named .git yields nothing and counts nothing, and a
  // root that is a link is skipped without an error. A path of blanks is not empty, so it starts a
  // job that fails, unlike "", which is refused with 400. The expected text with the zero byte
  // needs its length: 5 for /tree, 1 for the zero and 6 for /a.txt make 12.
  struct Case {
    std::string body;
    int scanned, skipped;
    std::vector<std::string> sources;
    std::string error = "";
  } cases[] = {
      {FsBody(t / "tree"), 1, 0, {t / "tree/a.txt"}},
      {FsBody(t / "tree/a.txt"), 1, 0, {t / "tree/a.txt"}},
      {FsBody(t / "tree/.git"), 0, 0, {}},
      {FsBody(t / "link"), 0, 1, {}},
      {FsBody(t / "missing"),
       0,
       1,
       {},
       "cannot read folder \"" + (t / "missing") + "\": no such file or directory"},
      {FsBody("   "), 0, 1, {}, "cannot read folder \"   \": no such file or directory"},
      // "\u0000" cannot name a file: never cut at it (that would scan the tree).
      {R"({"path":")" + t.Path() + R"(/tree\u0000/a.txt"})",
       0,
       1,
       {},
       "cannot read folder \"" + t.Path() + std::string("/tree\0/a.txt", 12) +
           "\": invalid argument"},
  };
  for (const Case& c : cases) {
    const json res = ScanToEnd(c.body);
    std::vector<std::string> sources;
    // When findings is null this loop runs zero times, leaving an empty list to compare with the
    // cases that expect no source.
    for (const json& f : res["findings"]) sources.push_back(f["source"]);
    EXPECT_EQ(sources, c.sources) << c.body << " -> " << res.dump();
    EXPECT_EQ(res["scanned"], c.scanned) << c.body;
    EXPECT_EQ(res["skipped"], c.skipped) << c.body;
    EXPECT_EQ(res["error"], c.error) << c.body;
  }
  // The target is the path exactly as sent.
  const json progress = json::parse(HttpGet(app_.Port(), "/api/progress").body);
  // Progress describes the latest job, so this relies on the case with the zero byte being last in
  // the table.
  EXPECT_EQ(progress["target"],
            t.Path() + std::string("/tree", 5) + std::string(1, '\0') + "/a.txt");
}

// Uses a process of its own because the working directory has to be set before the scanner starts.
TEST(ServerRootTest, DotRootGivesRelativePaths) {
  TempDir t;
  t.Write("a.txt", kOneFinding);
  t.Write("sub/b.txt", kOneFinding);
  ScannerProcess::Options options;
  options.workDir = t.Path();
  ScannerProcess app(options);
  ASSERT_TRUE(app.Ok()) << app.Error();
  ASSERT_EQ(HttpPost(app.Port(), "/api/scan/fs", R"({"path":"."})").status, 200);
  app.WaitDone();
  const json res = json::parse(HttpGet(app.Port(), "/api/results").body);
  std::set<std::string> sources;
  for (const json& f : res["findings"]) sources.insert(f["source"].get<std::string>());
  // The names carry no leading "./". A set is compared, so the order in which the folder is walked
  // does not matter.
  EXPECT_EQ(sources, (std::set<std::string>{"a.txt", "sub/b.txt"})) << res.dump();
}

TEST_F(ServerTest, DetectorSwitches) {
  TempDir t;
  t.Write("a.txt", kOneFinding);
  // Both switches off means the same as neither given: everything is looked for. With only cards
  // on, emails are left out. The last row shows that key names match in any letter case: were
  // CARDS and Pii ignored, the defaults would apply and the email would be found.
  struct Case {
    std::string more;
    bool email;
  } cases[] = {
      {"", true},
      {R"(,"cards":false,"pii":false)", true},
      {R"(,"cards":true)", false},
      {R"(,"pii":true)", true},
      {R"(,"CARDS":true,"Pii":false)", false},
  };
  for (const Case& c : cases) {
    const json res = ScanToEnd(FsBody(t.Path(), c.more));
    // An array here means that something was found, since a scan without findings gives null.
    EXPECT_EQ(res["findings"].is_array(), c.email) << c.more << " -> " << res.dump();
  }
}

TEST_F(ServerTest, CapsThroughTheApi) {
  TempDir t;
  std::string lines;
  for (int i = 0; i < 301; ++i) lines += kOneFinding;
  // 67 files of 301 findings: 300 kept from each until 20,000 in all.
  for (int i = 0; i < 67; ++i) t.Write("f" + std::to_string(i) + ".txt", lines);
  // Both caps are needed to get these numbers: 67 files at 300 each would keep 20,100, which is
  // 100 over the total. With 66 files the sum would be 19,800 and the total cap would never be
  // reached.
  json res = ScanToEnd(FsBody(t.Path()));
  ASSERT_TRUE(res["findings"].is_array());
  EXPECT_EQ(res["findings"].size(), 20000u);
  EXPECT_EQ(res["counts"], json({{"EMAIL", 20000}}));
  EXPECT_EQ(res["truncated"], true);
  // Reaching the total does not end the scan, so all 67 files are still counted.
  EXPECT_EQ(res["scanned"], 67);
  std::map<std::string, int> perSource;
  for (const json& f : res["findings"]) ++perSource[f["source"]];
  for (const auto& [source, n] : perSource) EXPECT_LE(n, 300) << source;

  // Exactly 300 from one file: all kept, nothing truncated.
  TempDir one;
  // Dropping the first of the 301 lines leaves exactly 300. The two scans differ by a single line,
  // which pins the point where truncated turns true.
  one.Write("f.txt", lines.substr(kOneFinding.size()));
  res = ScanToEnd(FsBody(one.Path()));
  EXPECT_EQ(res["findings"].size(), 300u);
  EXPECT_EQ(res["truncated"], false);
  // One more line: the 301st is dropped.
  one.Write("f.txt", lines);
  res = ScanToEnd(FsBody(one.Path()));
  EXPECT_EQ(res["findings"].size(), 300u);
  EXPECT_EQ(res["truncated"], true);
}

TEST_F(ServerTest, RefusedRequestsStartNoJob) {
  // A field of the wrong type refuses the whole request even when the path is good: maxMB as text
  // or as a fraction, pii as a number. All these bodies get the same message, whatever is wrong
  // with them.
  const char* bodies[] = {
      "",
      "not json",
      "{}",
      R"({"path":""})",
      R"({"path":"/tmp","maxMB":"1"})",
      R"({"path":"/tmp","maxMB":2.5})",
      R"({"path":"/tmp","pii":1})",
      "[\"/tmp\"]",
      R"({"path":"/tmp")",
  };
  for (const char* body : bodies) {
    const HttpReply r = HttpPost(app_.Port(), "/api/scan/fs", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.Header("Content-Type"), "application/json") << body;
    EXPECT_EQ(r.body, "{\"error\":\"path required\"}\n") << body;
  }
  EXPECT_EQ(HttpGet(app_.Port(), "/api/progress").body, kNoJob);
}

// Sixteen 64 MiB files, sparse on disk, that take the scanner seconds: long
// enough for every request of a test to arrive while the scan still runs.
std::string SlowTree(const TempDir& t) {
  for (int i = 0; i < 16; ++i) {
    // The head is 512 letters because a zero byte within the first 512 bytes would have the file
    // skipped as binary. truncate then extends it to 67,108,864 bytes that read as zeros, so
    // callers must send a maxMB of 64 or more.
    const std::string path = t.Write("slow/f" + std::to_string(i), std::string(512, 'a'));
    EXPECT_EQ(truncate(path.c_str(), 64 << 20), 0);
  }
  return t / "slow";
}

TEST_F(ServerTest, ExactlyOneOfTwentyRacingScansStarts) {
  constexpr int kRacers = 20;
  TempDir t;
  const std::string body = FsBody(SlowTree(t), ",\"maxMB\":100");
  // Holds each thread until all have arrived, so the requests go out nearly together. The count
  // must equal the number of threads, or they would wait forever.
  std::latch ready(kRacers);
  // Sized beforehand so that each thread writes only its own element, with no lock needed and no
  // reallocation under way.
  std::vector<HttpReply> replies(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.emplace_back([&, i] {
      ready.arrive_and_wait();
      replies[i] = HttpPost(app_.Port(), "/api/scan/fs", body);
    });
  }
  // The replies may be read only after the joins, which also make the threads' writes visible
  // here.
  for (std::thread& r : racers) r.join();
  int started = 0;
  for (const HttpReply& r : replies) {
    if (r.status == 200) {
      ++started;
      EXPECT_EQ(r.body, "{\"started\":true}\n");
      continue;
    }
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, "{\"error\":\"a scan is already running\"}\n");
  }
  EXPECT_EQ(started, 1);

  // Any later request while it runs is refused, and the running job is untouched.
  TempDir other;
  // A different folder is sent on purpose: had this request replaced the job, the target checked
  // below would have changed.
  const HttpReply again = HttpPost(app_.Port(), "/api/scan/fs", FsBody(other.Path()));
  EXPECT_EQ(again.status, 409);
  const json progress = json::parse(HttpGet(app_.Port(), "/api/progress").body);
  EXPECT_EQ(progress["running"], true);
  EXPECT_EQ(progress["target"], t / "slow");
}

TEST_F(ServerTest, StopEndsTheScanWithoutError) {
  TempDir t;
  for (int i = 0; i < 2000; ++i) t.Write("d/f" + std::to_string(i), kOneFinding);
  // Nothing fixes how far the scan gets before the stop arrives; it may even have finished. The
  // checks below therefore hold for any number of scanned files from 0 to 2000.
  ASSERT_EQ(HttpPost(app_.Port(), "/api/scan/fs", FsBody(t / "d")).status, 200);
  EXPECT_EQ(HttpPost(app_.Port(), "/api/stop", "").body, "{\"ok\":true}\n");
  const json progress = json::parse(app_.WaitDone());
  EXPECT_EQ(progress["done"], true);
  EXPECT_EQ(progress["running"], false);
  EXPECT_EQ(progress["error"], "");
  // Files left unread because of the stop are not counted as skipped.
  EXPECT_EQ(progress["skipped"], 0);
  EXPECT_LE(progress["scanned"].get<int>(), 2000);
  // Every file that was counted was scanned to its end.
  EXPECT_EQ(progress["findings"], progress["scanned"]);
  // Stop after the end changes nothing.
  const std::string before = HttpGet(app_.Port(), "/api/results").body;
  EXPECT_EQ(HttpPost(app_.Port(), "/api/stop", "").body, "{\"ok\":true}\n");
  EXPECT_EQ(HttpGet(app_.Port(), "/api/results").body, before);
}

TEST_F(ServerTest, NotFoundAndRedirects) {
  // %00 decodes to a zero byte that stays part of the path. Were the path cut there,
  // /api/progress%00 would be answered as /api/progress.
  for (const char* path : {"/api", "/api/stop/", "/ui.html", "/favicon.ico", "/index.html",
                           "/api/scan/", "/api/scan/fs/", "/%00", "/api/progress%00"}) {
    const HttpReply r = HttpGet(app_.Port(), path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << path;
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(r.body, "404 page not found\n") << path;
  }
  // The path is decoded before it is cleaned, so %2e%2e acts as two dots, and it is escaped again
  // for Location, which is why y%20z keeps its %20. The query is passed on unchanged.
  struct Case {
    std::string target, location;
  } redirects[] = {
      {"//api/progress", "/api/progress"},
      {"/a/../api/progress", "/api/progress"},
      {"/./api/results", "/api/results"},
      {"/api/./progress?x=1&y=%20", "/api/progress?x=1&y=%20"},
      {"/..", "/"},
      {"/%2e%2e/api/stop", "/api/stop"},
      {"/a/b/../", "/a/"},
      {"/x//y%20z", "/x/y%20z"},
  };
  for (const Case& c : redirects) {
    const HttpReply r = HttpGet(app_.Port(), c.target);
    EXPECT_EQ(r.status, 301) << c.target;
    EXPECT_EQ(r.Header("Location"), c.location) << c.target;
  }
  // The redirect comes before any handler: nothing is started or stopped.
  TempDir t;
  const HttpReply r = HttpPost(app_.Port(), "//api/scan/fs", FsBody(t.Path()));
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.Header("Location"), "/api/scan/fs");
  EXPECT_EQ(HttpGet(app_.Port(), "/api/progress").body, kNoJob);

  // "/" with a query serves the page.
  std::ifstream in(testing::SourceDir() + "/src/web/ui.html", std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  for (const char* target : {"/", "/?x=1", "/?"}) {
    const HttpReply p = HttpGet(app_.Port(), target);
    EXPECT_EQ(p.status, 200) << target;
    EXPECT_EQ(p.Header("Content-Type"), "text/html; charset=utf-8") << target;
    EXPECT_EQ(p.body, page.str()) << target;
  }
}

TEST_F(ServerTest, AnyMethodOnEveryRoute) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"}) {
    HttpRequest req;
    req.method = method;
    req.target = "/api/progress";
    const HttpReply r = SendHttp(app_.Port(), req);
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_EQ(r.body, kNoJob) << method;
    req.target = "/api/nothing";
    EXPECT_EQ(SendHttp(app_.Port(), req).status, 404) << method;
  }
  // HEAD is tested apart from the others because its reply carries a status but no body to
  // compare.
  HttpRequest head;
  head.method = "HEAD";
  head.target = "/api/progress";
  HttpReply r = SendHttp(app_.Port(), head);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");

  // A scan started with GET and a JSON body, under content types a form would use.
  TempDir t;
  t.Write("a.txt", kOneFinding);
  for (const char* type : {"", "application/x-www-form-urlencoded", "multipart/form-data"}) {
    HttpRequest get;
    get.target = "/api/scan/fs";
    get.body = FsBody(t.Path());
    // The empty string stands for sending no Content-Type at all, not an empty one.
    if (*type != '\0') get.headers.emplace_back("Content-Type", type);
    r = SendHttp(app_.Port(), get);
    EXPECT_EQ(r.body, "{\"started\":true}\n") << type;
    // Waiting here also lets the next pass start its scan, which would get 409 while this one
    // runs. The comma after the 1 keeps a count such as 10 from matching.
    EXPECT_NE(app_.WaitDone().find("\"findings\":1,"), std::string::npos) << type;
  }
}

TEST_F(ServerTest, OnlyThisServersHostAndOriginAreAnswered) {
  const std::string port = std::to_string(app_.Port());
  // Host is required and must name this port. Origin may be absent, but when sent it must match in
  // scheme, name and port, with nothing after them.
  struct Case {
    std::optional<std::string> host;  // none: no Host header
    std::optional<std::string> origin;
    bool answered;
  } cases[] = {
      {"127.0.0.1:" + port, std::nullopt, true},
      {"localhost:" + port, std::nullopt, true},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port, true},
      {"localhost:" + port, "http://localhost:" + port, true},
      {std::nullopt, std::nullopt, false},
      {"127.0.0.1", std::nullopt, false},
      {"evil.example:" + port, std::nullopt, false},
      {"evil.example", std::nullopt, false},
      {"127.0.0.1:" + port, "http://evil.example", false},
      {"127.0.0.1:" + port, "null", false},
      {"127.0.0.1:" + port, "https://127.0.0.1:" + port, false},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port + ".evil.example", false},
  };
  TempDir t;
  for (const Case& c : cases) {
    // A redirect and an unknown path are in the list to show that the check comes before routing:
    // a foreign host gets 403 for them, not 301 or 404.
    for (const char* path : {"/api/progress", "/api/scan/fs", "/", "//api/progress", "/nothing"}) {
      HttpRequest req;
      req.method = "POST";
      req.target = path;
      req.body = FsBody(t.Path());
      req.host = c.host;
      req.sendHost = c.host.has_value();
      if (c.origin) req.headers.emplace_back("Origin", *c.origin);
      const HttpReply r = SendHttp(app_.Port(), req);
      const std::string what = std::string(path) + " host " + c.host.value_or("(none)") +
                               " origin " + c.origin.value_or("(none)");
      if (c.answered) {
        // The status differs by path (200, 301 or 404), so an accepted row only has to avoid 403.
        EXPECT_NE(r.status, 403) << what;
        // Lets a started scan finish, so that the next accepted request to start one meets an idle
        // server.
        if (r.body == "{\"started\":true}\n") app_.WaitDone();
      } else {
        EXPECT_EQ(r.status, 403) << what;
        EXPECT_EQ(r.Header("Content-Type"), "application/json") << what;
        EXPECT_EQ(r.body, "{\"error\":\"forbidden\"}\n") << what;
      }
    }
  }
  // Two Host headers are refused too.
  HttpRequest twice;
  twice.target = "/api/progress";
  // This header is added to the valid one that the request sends by default, so a correct Host
  // does not make up for a second, foreign one.
  twice.headers.emplace_back("Host", "evil.example");
  EXPECT_EQ(SendHttp(app_.Port(), twice).status, 403);
}

TEST_F(ServerTest, RefusedRequestsFromElsewhereStartNothing) {
  TempDir t;
  HttpRequest req;
  req.method = "POST";
  req.target = "/api/scan/fs";
  req.body = FsBody(t.Path());
  // The host is right here and only the origin is foreign; the second request has no origin and a
  // foreign host. Each rule is thus shown to refuse a request by itself.
  req.headers.emplace_back("Origin", "http://evil.example");
  EXPECT_EQ(SendHttp(app_.Port(), req).status, 403);
  req.headers.clear();
  req.host = "rebound.example:" + std::to_string(app_.Port());
  EXPECT_EQ(SendHttp(app_.Port(), req).status, 403);
  EXPECT_EQ(HttpGet(app_.Port(), "/api/progress").body, kNoJob);
}

TEST_F(ServerTest, BodyLimit) {
  TempDir t;
  std::string atLimit = FsBody(t / "missing");
  // Trailing spaces are legal in JSON, so the body still parses when padded to exactly 1,048,576
  // bytes. The missing folder makes the scan end quickly and gives a target to recognise later.
  atLimit += std::string((1 << 20) - atLimit.size(), ' ');
  HttpReply r = HttpPost(app_.Port(), "/api/scan/fs", atLimit);
  EXPECT_EQ(r.body, "{\"started\":true}\n");
  app_.WaitDone();

  r = HttpPost(app_.Port(), "/api/scan/fs", atLimit + " ");
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, "{\"error\":\"request body too large\"}\n");

  // A chunked body is cut off at the limit too.
  std::string raw = "POST /api/scan/fs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_.Port()) +
                    "\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each chunk is 0x80000 or 524,288 bytes, so two reach the limit exactly and the third passes
  // it. No length is announced, so the server has to count as data arrives. A body of spaces alone
  // is not valid JSON and would get 400, so 413 shows that the size was the cause.
  for (int i = 0; i < 3; ++i) raw += "80000\r\n" + std::string(0x80000, ' ') + "\r\n";
  raw += "0\r\n\r\n";
  const std::string reply = testing::SendRaw(app_.Port(), raw);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply.substr(0, 200);
  // Only the first scan ever started.
  EXPECT_EQ(json::parse(HttpGet(app_.Port(), "/api/progress").body)["target"], t / "missing");
}

TEST_F(ServerTest, BadInputNeverBreaksTheServer) {
  // Connection: close makes the server end the connection after its reply, so the raw exchange
  // does not wait for another request.
  const std::string host =
      "Host: 127.0.0.1:" + std::to_string(app_.Port()) + "\r\nConnection: close\r\n";
  // One million bytes stay below the body limit of 1,048,576, so the 500,000 nested arrays do
  // reach the JSON parser and are not turned away by size.
  const std::string deep = std::string(500000, '[') + std::string(500000, ']');
  // Among these, the first body is one byte short of its announced length of 5, and the two
  // 20,000-byte rows strain the request line and a header.
  const std::string requests[] = {
      "GARBAGE\r\n\r\n",
      "FOO /api/progress HTTP/1.1\r\n" + host + "\r\n",
      "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
      "GET /api/progress HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'b') + "\r\n\r\n",
      "POST /api/scan/fs HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\n{\"pa",
      "POST /api/scan/fs HTTP/1.1\r\n" + host + "Content-Length: nope\r\n\r\n",
      "POST /api/scan/fs HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(deep.size()) +
          "\r\n\r\n" + deep,
      "POST /api/scan/fs HTTP/1.1\r\n" + host + "Content-Length: 14\r\n\r\n{\"path\":\"\xff\"}",
      "GET /api/progress HTTP/1.1\r\n" + host + "Range: bytes=0-3\r\n\r\n",
      "GET /api/progress HTTP/1.1\r\n" + host + "Accept-Encoding: gzip, br\r\n\r\n",
  };
  for (const std::string& raw : requests) {
    const std::string reply = testing::SendRaw(app_.Port(), raw);
    // Only a started scan counts as a failure here; the reply itself may take any form. That the
    // server survived is shown by the ordinary request after the loop.
    EXPECT_EQ(reply.find("\"started\""), std::string::npos) << raw.substr(0, 80);
  }
  // Replies are never compressed or cut into ranges.
  HttpRequest req;
  req.target = "/api/progress";
  // If the range were honoured, the reply would be status 206 with the first four bytes; the full
  // body and 200 show that both headers are ignored.
  req.headers = {{"Accept-Encoding", "gzip, deflate, br"}, {"Range", "bytes=0-3"}};
  const HttpReply r = SendHttp(app_.Port(), req);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Encoding"), "");
  EXPECT_EQ(r.body, kNoJob);
}

}  // namespace
}  // namespace kestrune
