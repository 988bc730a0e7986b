// The FTP and FTPS backend: every operation is a libcurl transfer on the remote runtime.
// FTPS is explicit TLS on the control port (AUTH TLS, PBSZ 0, PROT P, data connections
// encrypted and resuming the control connection's TLS session). Data connections are passive
// (PASV) and always go to the control connection's host, whatever address the reply names,
// and files move in binary (TYPE I). Uploads go to a staging file beside the destination and
// are renamed over it only once complete and once the destination is still as expected.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "remote/api/backend.hpp"
#include "remote/api/runtime.hpp"

namespace remote_ftp {

struct FtpSettings {
    // "ftp://host[:port]" or "ftps://host[:port]"; the port defaults to 21 for both.
    std::string endpoint;
    // Empty logs in as "anonymous".
    std::string user;
    std::string password;
    // The connection's root below the server's "/", slashes around it ignored.
    std::string root;
    // How long the server may stay silent before a step fails ("Remote server timed out").
    std::chrono::milliseconds stall { remote_api::remote_step_deadline };
};

// The backend of one connected profile; "Invalid FTP endpoint: …" when the endpoint is no
// ftp or ftps URL with a host. Nothing is sent before the first operation.
base::Result<std::unique_ptr<remote_api::RemoteBackend>> make_ftp_backend(FtpSettings settings);

} // namespace remote_ftp
