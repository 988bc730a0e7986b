// The SMB 2/3 backend on libsmbclient: one session per connection, its blocking calls made on
// a thread of the session's own so the remote runtime never waits on them. Uploads go through
// `ostrel-smb-worker` processes, each with a connection of its own, so that several go on at
// once (the library takes one call at a time in a process). SMB1 is never
// negotiated, Kerberos never offered, and no anonymous session replaces a refused login.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "remote/api/backend.hpp"
#include "remote/api/runtime.hpp"

namespace remote_smb {

// The worker program, looked for in the running program's folder.
inline constexpr std::string_view smb_worker_name = "ostrel-smb-worker";

struct SmbSettings {
    // "smb://host[:port]"; port 445 when none is given.
    std::string endpoint;
    std::string share;
    // The folder of the share the connection's paths start in.
    std::string root;
    std::string user;
    std::string password;
    // How long one step may go without an answer before "Remote server timed out".
    std::chrono::milliseconds stall { remote_api::remote_step_deadline };
    // The worker program; none is `smb_worker_name` beside the running program.
    std::filesystem::path worker {};
};

// Connects and logs in to the share (one bounded step). "Enter an SMB host", "Invalid server
// name", "Share name cannot contain slashes or backslashes", or the client's error.
base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_smb(SmbSettings settings, const core::CancelFlag& cancel);

// The path within the share of a remote path below `root` ("\" between components).
std::string smb_share_path(const std::string& root, const std::string& path);

} // namespace remote_smb
