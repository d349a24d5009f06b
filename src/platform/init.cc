#include "platform/init.h"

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
  // One-time initialisation of client libraries goes here, each as one call
  // into the file that owns that library (e.g. InitSqlServerClient()).
}

}  // namespace kestrune
