#pragma once
// Owners of the SSH library's handles, for the SSH adapter only: nothing
// outside src/clients/ssh includes this header.

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include "util/unique_handle.h"

namespace kestrune {

/// Sends the disconnect message when the session is connected, then frees it.
inline void CloseSshSession(ssh_session s) {
  ssh_disconnect(s);
  ssh_free(s);
}

using SshSessionHandle = UniqueHandle<ssh_session, CloseSshSession>;
using SftpSessionHandle = UniqueHandle<sftp_session, sftp_free>;
using SftpFileHandle = UniqueHandle<sftp_file, sftp_close>;
using SftpDirHandle = UniqueHandle<sftp_dir, sftp_closedir>;
using SftpAttributesHandle = UniqueHandle<sftp_attributes, sftp_attributes_free>;

}  // namespace kestrune
