#include "scan/db_scan.h"

#include <optional>
#include <string>
#include <utility>

#include "scan/mongo_scan.h"
#include "scan/sql_scan.h"

namespace kestrune {

void scanDB(std::shared_ptr<Job> job, DBReq req) {
  req.defaults();
  std::optional<std::string> err =
      req.Engine == "mongodb" ? scanMongo(job, req) : scanSQL(job, req);
  job->finish(std::move(err));
}

}  // namespace kestrune
