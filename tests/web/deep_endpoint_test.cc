// "deep" through the real executable: a folder scan over HTTP with and without
// it, on a tree holding an archive, a compressed export and a plain text.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/fixture_files.h"
#include "support/http_client.h"
#include "support/scanner_process.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::FixtureBytes;
using testing::HttpGet;
using testing::HttpPost;
using testing::ScannerProcess;
using testing::TempDir;

// Runs three scans of one tree in one process, in order. The starts rely on WaitDone having seen
// the scan before it finish, and the exact comparison of findings also shows that a later scan's
// results hold nothing from an earlier one.
TEST(DeepEndpoint, FolderScanLooksInsideOnlyWhenAsked) {
  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  TempDir t;
  t.Write("exports/2024.zip", FixtureBytes("archives.py", "deflate.zip"));
  t.Write("exports/customers.csv.gz", FixtureBytes("archives.py", "customers.csv.gz"));
  t.Write("readme.txt", "contact ops.team@example.org\n");
  // U+2022, the bullet, as its three UTF-8 bytes. A masked value here holds six of them between
  // the parts left readable.
  const std::string b = "\xE2\x80\xA2";
  const std::string card = "PAN 411111 " + b + b + b + b + b + b + " 1111";
  const std::string plain = "readme.txt:line 1 EMAIL op" + b + b + b + b + b + b + "@example.org";
  struct Case {
    // With nullopt the key is left out of the request, so the first case pins the default, which
    // must give the same result as an explicit false.
    std::optional<bool> deep;
    // Without "deep" only readme.txt is scanned and the two compressed files count as skipped.
    // With it nothing is skipped, and scanned rises above the three files on disk because entries
    // inside count too.
    int scanned, skipped;
    std::vector<std::string> findings;  // sorted
  } cases[] = {
      {std::nullopt, 1, 2, {plain}},
      {false, 1, 2, {plain}},
      {true,
       5,
       0,
       {"exports/2024.zip!/notes.txt:line 1 EMAIL as" + b + b + b + b + b + b + "@example.com",
        "exports/2024.zip!/q1/customers.csv:line 2 " + card,
        "exports/customers.csv.gz:line 2 " + card, plain}},
  };
  for (const Case& c : cases) {
    json request = {{"path", t.Path()}};
    if (c.deep) request["deep"] = *c.deep;
    SCOPED_TRACE(request.dump());
    ASSERT_EQ(HttpPost(app.Port(), "/api/scan/fs", request.dump()).body, "{\"started\":true}\n");
    const json progress = json::parse(app.WaitDone(), nullptr, false);
    ASSERT_TRUE(progress.is_object());
    EXPECT_EQ(progress["error"], "");
    EXPECT_EQ(progress["scanned"], c.scanned) << progress.dump();
    EXPECT_EQ(progress["skipped"], c.skipped) << progress.dump();
    const json results = json::parse(HttpGet(app.Port(), "/api/results").body, nullptr, false);
    std::vector<std::string> got;
    // "findings" can be null instead of an array, so anything but an array is looped over as an
    // empty one.
    for (const json& f : results["findings"].is_array() ? results["findings"] : json::array()) {
      std::string source = f["source"];
      // Cuts the temporary root and the slash after it, so "<root>/readme.txt" becomes
      // "readme.txt" and the expected strings don't depend on where the tree lies.
      source.erase(0, t.Path().size() + 1);
      got.push_back(source + ":" + f["location"].get<std::string>() + " " +
                    f["type"].get<std::string>() + " " + f["masked"].get<std::string>());
    }
    // The expected lists are sorted, so the order in which the scan reports its findings doesn't
    // matter.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.findings) << results.dump();
  }
}

}  // namespace
}  // namespace kestrune
