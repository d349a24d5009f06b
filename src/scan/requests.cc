/*
 * Fills gaps in a database request in place; a nonzero port is left as given, even a negative one.
 */
#include "scan/requests.h"

namespace kestrune {

void DBReq::defaults() {
  if (Rows < 1 || Rows > 5000) Rows = 200;
  if (Port == 0) {
    if (Engine == "postgres") {
      Port = 5432;
    } else if (Engine == "mysql") {
      Port = 3306;
    } else if (Engine == "sqlserver") {
      Port = 1433;
    } else if (Engine == "mongodb") {
      Port = 27017;
    }
  }
}

}  // namespace kestrune
