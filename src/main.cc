// Start-up: set up the process and the client libraries, bind the loopback
// listener, print the page address, open the browser, serve until the process
// is killed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "clients/mongo/mongo_client.h"
#include "clients/pdf/pdf_text.h"
#include "clients/sql/sql_client.h"
#include "clients/ssh/ssh_session.h"
#include "job/job.h"
#include "platform/browser.h"
#include "platform/handles.h"
#include "platform/init.h"
#include "web/server.h"

int main() {
  kestrune::InitProcess();
  // Client libraries that need process-wide set-up, before any scan thread.
  kestrune::InitSqlClients();
  (void)kestrune::InitSshLibrary();  // a failure shows as the remote scan's error
  kestrune::InitMongoLibrary();
  kestrune::InitPdf();

  // Each connection holds a descriptor: as many as the system lets the
  // process have, less room for what the scans open.
  const std::size_t descriptors = kestrune::RaiseOpenFileLimit();

  kestrune::JobRegistry jobs;
  kestrune::WebServer server(jobs, kestrune::ServerLimits::ForDescriptorLimit(descriptors));
  const kestrune::Result<int> port = server.Bind();
  if (!port.Ok()) {
    std::printf("cannot bind localhost: %s\n", port.Error().c_str());
    std::fflush(stdout);
    return 1;  // a start-up failure is reported as one
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port.Value());
  std::printf("Kestrune Data Scanner v1.0.0\n");
  std::printf("UI: %s  (localhost only \xE2\x80\x94 nothing leaves this machine)\n", url.c_str());
  std::fflush(stdout);
  std::thread([url] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kestrune::OpenBrowser(url);
  }).detach();
  // Nothing stops the server from inside: serving ends only when the listener
  // fails, which is reported as a failure.
  server.Serve();
  return 1;
}
