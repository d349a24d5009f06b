#pragma once
// Checks that a password sent with scan requests never comes back: not in a
// reply, a job's target or error text, nor on the console.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/scanner_process.h"

namespace kestrune::testing {

/// Holds characters that a connection string needs escaped; its escaped form
/// "Sekr3t-Pa55-%2540%40%3A%2F%20x" starts with the same word, so the password
/// in either form, whole or in part, holds one of the needles.
inline const std::string kSecretPassword = "Sekr3t-Pa55-%40@:/ x";

/// The needle found in text, or "" when there is none.
inline std::string LeakedSecret(const std::string& text) {
  for (const char* n : {"Sekr3t", "Pa55", "%2540%40", "%40@"}) {
    if (text.find(n) != std::string::npos) return n;
  }
  return "";
}

/// Host texts that are not plain host names, and the plain one first. All
/// name the loopback address or nothing a resolver would look up, so no
/// request ever leaves the machine.
inline std::vector<std::string> HostsToTry() {
  return {"127.0.0.1",
          "127.0.0.1:1:2",
          "ks@127.0.0.1",
          "127.0.0.1/x?y",
          "[::1",
          "127.0.0.1,127.0.0.2",
          "",
          std::string(5000, 'h')};
}

/// Sends body (which holds kSecretPassword) to endpoint once per host of
/// HostsToTry, waits for each scan to end, and checks that neither the
/// replies nor the progress and results of the job show the password, and
/// that each scan failed. Returns the number of scans started.
inline int ExpectNoSecretShown(ScannerProcess& app, const std::string& name,
                               const std::string& endpoint, const nlohmann::json& body) {
  int scans = 0;
  for (const std::string& host : HostsToTry()) {
    nlohmann::json b = body;
    b["host"] = host;
    const std::string what = name + " host \"" + host.substr(0, 40) + "\"";
    const HttpReply started = HttpPost(app.Port(), endpoint, b.dump());
    EXPECT_EQ(LeakedSecret(started.body), "") << what << ": " << started.body;
    if (started.status != 200) {
      EXPECT_TRUE(host.empty()) << what << ": " << started.status << " " << started.body;
      continue;
    }
    ++scans;
    const std::string progress = app.WaitDone();
    const std::string results = HttpGet(app.Port(), "/api/results").body;
    EXPECT_EQ(LeakedSecret(progress), "") << what << ": " << progress;
    EXPECT_EQ(LeakedSecret(results), "") << what << ": " << results;
    const nlohmann::json p = nlohmann::json::parse(progress, nullptr, false);
    if (!p.is_object()) {
      ADD_FAILURE() << what << ": " << progress;
      continue;
    }
    EXPECT_EQ(p["done"], true) << what;
    // A wrong password, a host no library takes, or an engine that does not
    // exist: every one of these scans fails.
    EXPECT_NE(p["error"], "") << what;
    if (host == HostsToTry().front()) {
      std::printf("%s: %s\n", name.c_str(), p["error"].dump().c_str());
    }
  }
  return scans;
}

}  // namespace kestrune::testing
