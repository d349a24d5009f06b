#pragma once
// The counts of a scan run by the real executable, as its progress reports
// them once the scan is done.

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "support/scanner_process.h"

namespace kestrune::testing {

/// What /api/progress said when the scan was done: -1 for a count and "?" for
/// the error when the reply held none.
struct ProgressCounts {
  int64_t scanned = 0, skipped = 0, findings = 0;
  std::string error;
};

/// Waits until the scan that app runs is done and returns its counts; fails
/// the test when it never was.
inline ProgressCounts WaitForProgressCounts(const ScannerProcess& app) {
  const nlohmann::json p = nlohmann::json::parse(app.WaitDone(), nullptr, false);
  EXPECT_EQ(p.value("done", false), true) << p.dump();
  return ProgressCounts{p.value("scanned", int64_t{-1}), p.value("skipped", int64_t{-1}),
                        p.value("findings", int64_t{-1}), p.value("error", std::string("?"))};
}

}  // namespace kestrune::testing
