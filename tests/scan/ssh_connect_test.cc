// Connecting: the host key is checked against HOME/.ssh/known_hosts, the
// password is the only way in, and every refusal ends the job with its error,
// no counts, no password in the text and nothing left open.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scan/ssh_relay.h"
#include "support/proc_stats.h"
#include "support/ssh_fixture.h"

namespace kestrune::testing {
namespace {

// Keys that the test server does not have.
const char kOtherEd25519[] =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIEPgoad3dQ96opNz6vz/ENweJr+QEq+sHff+zn9XTRTo";
const char kOtherEcdsa[] =
    "ecdsa-sha2-nistp256 "
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBGjrEzxrvCs6q3KNGSNMz+"
    "b1RowCLZdgVRuKAUj3TLj"
    "xqIdXF3vTYVYuojuGqYpvPHQu76FFGbEVq5vA++cS7Ck=";

// A loopback port on which nothing listens.
int ClosedPort() {
  // Binding to port 0, which the zeroed address asks for, makes the kernel pick a free port. The
  // socket never listens and is closed before the number is returned, so a connection attempt
  // there is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind failed";
  socklen_t len = sizeof a;
  // Until this call the address still holds port 0; the chosen number is known only to the kernel.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Each case starts from a home and a request that would work, spoils at most one thing, and runs a
// whole scan. The cases without an error prefix prove that the common setup does log in, so the
// refusals come from the change alone.
TEST(SshConnect, HostKeyPasswordAndSftpChecks) {
  const SshServer server = SshServer::FromEnv();
  RemoteTree tree(server.root);
  tree.File("one.txt", "olga@example.com");
  // Known hosts entries for a port other than 22 carry the host in brackets with the port. An
  // entry for the bare address must therefore not vouch for this server, which two of the cases
  // below rely on.
  const std::string hostPort = "[127.0.0.1]:" + std::to_string(server.port);
  const std::string recorded = hostPort + " " + server.hostKey;

  // kServer uses the home that comes with the test server, kLines writes a known_hosts file with
  // the given lines, and kNoFile leaves the file out. An empty file and a missing one are separate
  // cases because their causes differ: "not recorded" against "cannot read the known hosts file".
  enum class Home { kServer, kLines, kNoFile };
  struct Case {
    const char* name;
    Home home;
    std::vector<std::string> lines;
    std::function<void(SshReq&)> change;
    std::string errPrefix;  // "" when the scan must succeed
    std::string errHas;     // part of the cause text
    const char* homeName = "home";
  };
  auto none = [](SshReq&) {};
  // Causes such as "ccess denied" and "onnect" leave out the first letter, so they match with or
  // without a capital. An empty cause matches any text, which leaves the SFTP case with only the
  // prefix and the check that something follows it.
  const Case cases[] = {
      {"hashed entry", Home::kServer, {}, none, "", ""},
      {"plain [host]:port entry", Home::kLines, {recorded}, none, "", ""},
      {"entry among others",
       Home::kLines,
       {"example.org " + server.hostKey, recorded},
       none,
       "",
       ""},
      {"home path holding a percent sign", Home::kLines, {recorded}, none, "", "", "h%dome%"},
      {"wrong password",
       Home::kServer,
       {},
       [](SshReq& r) { r.password = r.password + "x"; },
       "SSH connection failed: ",
       "ccess denied"},
      {"empty password",
       Home::kServer,
       {},
       [](SshReq& r) { r.password = ""; },
       "SSH connection failed: ",
       "ccess denied"},
      {"unknown user",
       Home::kServer,
       {},
       [](SshReq& r) { r.user = "nobody-here"; },
       "SSH connection failed: ",
       "ccess denied"},
      {"empty known_hosts", Home::kLines, {}, none, "SSH connection failed: ", "not recorded"},
      {"no known_hosts file",
       Home::kNoFile,
       {},
       none,
       "SSH connection failed: ",
       "cannot read the known hosts file"},
      {"key recorded for the host without the port",
       Home::kLines,
       {"127.0.0.1 " + server.hostKey},
       none,
       "SSH connection failed: ",
       "not recorded"},
      {"key recorded for another port",
       Home::kLines,
       {"[127.0.0.1]:" + std::to_string(server.noSftpPort + 1) + " " + server.hostKey},
       none,
       "SSH connection failed: ",
       "not recorded"},
      {"changed key",
       Home::kLines,
       {hostPort + " " + kOtherEd25519},
       none,
       "SSH connection failed: ",
       "does not match"},
      {"key of another type recorded",
       Home::kLines,
       {hostPort + " " + kOtherEcdsa},
       none,
       "SSH connection failed: ",
       hostPort},
      {"closed port",
       Home::kServer,
       {},
       [](SshReq& r) { r.port = ClosedPort(); },
       "SSH connection failed: ",
       "onnect"},
      {"port out of range",
       Home::kServer,
       {},
       [](SshReq& r) { r.port = 65536; },
       "SSH connection failed: ",
       "invalid port"},
      // A NUL byte must not cut a setting short: the rest would log in.
      {"password with a NUL byte after it",
       Home::kServer,
       {},
       [](SshReq& r) { r.password += std::string("\0x", 2); },
       "SSH connection failed: ",
       "NUL"},
      {"user with a NUL byte after it",
       Home::kServer,
       {},
       [](SshReq& r) { r.user += std::string("\0x", 2); },
       "SSH connection failed: ",
       "NUL"},
      {"host with a NUL byte after it",
       Home::kServer,
       {},
       [](SshReq& r) { r.host += std::string("\0x", 2); },
       "SSH connection failed: ",
       "NUL"},
      {"host with a user part",
       Home::kServer,
       {},
       [](SshReq& r) { r.host = "root@" + r.host; },
       "SSH connection failed: ",
       "invalid host"},
      {"no SFTP subsystem",
       Home::kServer,
       {},
       [&](SshReq& r) { r.port = server.noSftpPort; },
       "SFTP failed: ",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both holders are declared outside the branches so that the chosen home lasts through the
    // scan and the checks. Inside a branch it would be destroyed before the scan starts.
    std::optional<ScopedHome> serverHome;
    std::optional<TempHome> ownHome;
    if (c.home == Home::kServer) {
      serverHome.emplace(server.home);
    } else if (c.home == Home::kLines) {
      ownHome.emplace(c.lines, c.homeName);
    } else {
      // nullopt asks for no file at all, while an empty list of lines would create an empty file.
      ownHome.emplace(std::nullopt);
    }
    SshReq req = server.Request(tree.Path("one.txt"));
    c.change(req);
    // Counted after the home and the request are ready, so that only the scan can change the
    // number. The job object is still alive at the second count and must not hold a descriptor
    // either.
    const int fdsBefore = OpenFdCount(getpid());
    auto job = RunSshScan(req);
    const std::string err = ErrorOf(*job);

    EXPECT_TRUE(DoneOf(*job));
    EXPECT_EQ(OpenFdCount(getpid()), fdsBefore) << "a descriptor was left open";
    if (c.errPrefix.empty()) {
      EXPECT_EQ(err, "");
      // The tree holds a single file, so one scanned file means that login, SFTP and reading all
      // worked.
      EXPECT_EQ(job->scanned.load(), 1);
      continue;
    }
    EXPECT_EQ(err.rfind(c.errPrefix, 0), 0u) << err;
    EXPECT_GT(err.size(), c.errPrefix.size()) << "no cause text";
    EXPECT_NE(err.find(c.errHas), std::string::npos) << err;
    // The server's real password is looked for even when the request was changed. This also covers
    // the NUL case, where an error might print only the part before the NUL.
    EXPECT_EQ(err.find(server.password), std::string::npos) << "the password is in: " << err;
    // Searching for an empty string always succeeds at position 0, so without this guard the empty
    // password case would fail for any error text.
    if (!req.password.empty()) {
      EXPECT_EQ(err.find(req.password), std::string::npos) << err;
    }
    // This holds for the SFTP failure too, which comes after a successful login: no file has been
    // counted yet.
    EXPECT_EQ(job->scanned.load(), 0);
    EXPECT_EQ(job->skipped.load(), 0);
    EXPECT_TRUE(FindingsOf(*job).empty());
  }
}

// A server that accepts the connection but never says a word: the attempt
// ends with the connection error instead of waiting for ever.
TEST(SshConnect, SilentServerEndsTheAttempt) {
  const SshServer server = SshServer::FromEnv();
  PausingRelay relay(static_cast<int>(server.port), 0);
  // The key is recorded for the relay's port, not the server's, since that is the address the
  // client sees. A missing entry therefore cannot be what ends the attempt.
  TempHome home(std::vector<std::string>{"[127.0.0.1]:" + std::to_string(relay.Port()) + " " +
                                         server.hostKey});
  SshReq req = server.Request("/");
  req.port = relay.Port();
  // That this call returns at all is part of the test, as nothing else here would end the wait.
  // The checks after it make sure that the attempt ended as a connection error.
  auto job = RunSshScan(req);
  EXPECT_TRUE(DoneOf(*job));
  EXPECT_EQ(ErrorOf(*job).rfind("SSH connection failed: ", 0), 0u) << ErrorOf(*job);
  EXPECT_EQ(job->scanned.load(), 0);
  EXPECT_EQ(job->skipped.load(), 0);
}

}  // namespace
}  // namespace kestrune::testing
