#include "scan/mongo_scan.h"

namespace kestrune {

// Placeholder until the MongoDB scanner lands.
std::optional<std::string> scanMongo(const std::shared_ptr<Job>&, const DBReq&) {
  return "MongoDB scans are not available in this build";
}

}  // namespace kestrune
