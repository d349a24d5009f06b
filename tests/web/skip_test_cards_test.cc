// "skipTestCards" through the real executable: a folder scan over HTTP with
// and without it, on files that hold well-known test card numbers beside
// numbers of no list.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/scanner_process.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::HttpGet;
using testing::HttpPost;
using testing::ScannerProcess;
using testing::TempDir;

/// The findings of a results reply, each as "file:location type masked" with
/// the file relative to root.
std::vector<std::string> TestCardScanFindings(const json& results, const std::string& root) {
  std::vector<std::string> out;
  if (!results["findings"].is_array()) return out;
  for (const json& f : results["findings"]) {
    std::string source = f["source"];
    if (source.rfind(root + "/", 0) == 0) source.erase(0, root.size() + 1);
    out.push_back(source + ":" + f["location"].get<std::string>() + " " +
                  f["type"].get<std::string>() + " " + f["masked"].get<std::string>());
  }
  return out;
}

TEST(SkipTestCardsScanTest, FolderScanDropsOnlyTheWellKnownNumbers) {
  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  TempDir t;
  t.Write("orders.txt",
          "paid 4111 1111 1111 1111\n"
          "refund 4716-2983-5510-7423\n"
          "card 5555555555554444 cvv 123\n");
  t.Write("sub/fixtures.csv", "4242424242424242,378282246310005,5432765100982136\n");

  const std::string b = "\xE2\x80\xA2";  // one mask bullet
  const std::string six = b + b + b + b + b + b;
  const std::string realVisa = "orders.txt:line 2 PAN 471629 " + six + " 7423";
  const std::string realMc = "sub/fixtures.csv:line 1 PAN 543276 " + six + " 2136";
  const std::string cvv = "orders.txt:line 3 CVV " + b + b + b;
  const std::vector<std::string> every = {
      "orders.txt:line 1 PAN 411111 " + six + " 1111",
      realVisa,
      "orders.txt:line 3 PAN 555555 " + six + " 4444",
      cvv,
      "sub/fixtures.csv:line 1 PAN 424242 " + six + " 4242",
      "sub/fixtures.csv:line 1 PAN 378282 " + b + b + b + b + b + " 0005",
      realMc};
  struct Case {
    std::optional<bool> skip;  // "skipTestCards" in the request, when given
    json suppressed;           // the progress key, null when absent
    json counts;
    std::vector<std::string> findings;
  } cases[] = {
      {std::nullopt, nullptr, {{"CVV", 1}, {"PAN", 6}}, every},
      {false, nullptr, {{"CVV", 1}, {"PAN", 6}}, every},
      {true, 4, {{"CVV", 1}, {"PAN", 2}}, {realVisa, cvv, realMc}},
  };
  for (Case& c : cases) {
    json request = {{"path", t.Path()}, {"cards", true}};
    if (c.skip) request["skipTestCards"] = *c.skip;
    SCOPED_TRACE(request.dump());
    ASSERT_EQ(HttpPost(app.Port(), "/api/scan/fs", request.dump()).body, "{\"started\":true}\n");
    const json progress = json::parse(app.WaitDone(), nullptr, false);
    ASSERT_TRUE(progress.is_object());
    EXPECT_EQ(progress["done"], true);
    EXPECT_EQ(progress.contains("suppressed") ? progress["suppressed"] : json(), c.suppressed)
        << progress.dump();
    EXPECT_EQ(progress["counts"], c.counts) << progress.dump();
    EXPECT_EQ(progress["findings"], c.findings.size()) << progress.dump();
    const json results = json::parse(HttpGet(app.Port(), "/api/results").body, nullptr, false);
    EXPECT_FALSE(results.contains("suppressed")) << results.dump();
    EXPECT_EQ(results["counts"], c.counts) << results.dump();
    EXPECT_EQ(results["scanned"], 2) << results.dump();
    // Files may be read in any order; within a file, findings keep theirs.
    std::vector<std::string> got = TestCardScanFindings(results, t.Path());
    std::stable_sort(got.begin(), got.end(), [](const std::string& x, const std::string& y) {
      return x.substr(0, x.find(':')) < y.substr(0, y.find(':'));
    });
    EXPECT_EQ(got, c.findings) << results.dump();
  }
}

}  // namespace
}  // namespace kestrune
