#include "platform/init.h"

#include "clients/sql_client.h"
#include "scan/mongo_scan.h"
#include "scan/ssh_scan.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace kestrune {

void InitProcess() {
#ifndef _WIN32
  // A client that goes away while its reply is written must not end the
  // process: the write fails instead.
  signal(SIGPIPE, SIG_IGN);
#endif
  // Client libraries that need process-wide set-up, before any scan thread.
  InitSqlClients();
  (void)InitSshLibrary();  // a failure shows as the remote scan's error
  InitMongoLibrary();
}

}  // namespace kestrune
