/*
 * Routes a database scan by engine; an unknown name matches no engine and goes to ScanSql.
 */
#include "scan/db_scan.h"

#include "scan/mongo_scan.h"
#include "scan/sql_scan.h"

namespace kestrune {

Status ScanDb(Job& job, const DbReq& req) {
  if (EngineNamed(req.engine) == DbEngine::kMongoDb) return ScanMongo(job, req);
  return ScanSql(job, req);
}

}  // namespace kestrune
