#pragma once
// Owning wrappers for the SSH library's handles. This header and
// ssh_session.cc are the only places that see the library itself.

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <memory>
#include <type_traits>

namespace kestrune::ssh {

/// Sends the disconnect message when the session is connected, then frees it.
struct SessionCloser {
  void operator()(ssh_session s) const {
    ssh_disconnect(s);
    ssh_free(s);
  }
};
struct SftpCloser {
  void operator()(sftp_session s) const { sftp_free(s); }
};
struct FileCloser {
  void operator()(sftp_file f) const { sftp_close(f); }
};
struct DirCloser {
  void operator()(sftp_dir d) const { sftp_closedir(d); }
};
struct AttributesFree {
  void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};

using Session = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionCloser>;
using Sftp = std::unique_ptr<std::remove_pointer_t<sftp_session>, SftpCloser>;
using File = std::unique_ptr<std::remove_pointer_t<sftp_file>, FileCloser>;
using Dir = std::unique_ptr<std::remove_pointer_t<sftp_dir>, DirCloser>;
using Attributes = std::unique_ptr<std::remove_pointer_t<sftp_attributes>, AttributesFree>;

}  // namespace kestrune::ssh
