/*
 * Ignores SIGPIPE for the whole process; on Windows it does nothing.
 */
#include "platform/init.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace kestrune {

void InitProcess() {
#ifndef _WIN32
  signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace kestrune
