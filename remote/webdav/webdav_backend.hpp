// The WebDAV backend: listings and stats by PROPFIND, reads by ranged GET, uploads streamed
// into a staging file and published by a checked MOVE, checked DELETE, MOVE and COPY.
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "remote/api/backend.hpp"
#include "remote/api/runtime.hpp"

namespace remote_webdav {

struct WebDavSettings {
    // An http or https URL, with a path where the server's folders start.
    std::string endpoint;
    // Folders below the endpoint where the connection's root lies ("" for the endpoint itself).
    std::string root;
    std::string user;
    std::string secret;
    // The user agreed that the password may travel unencrypted (plain http to another machine).
    bool allow_unencrypted_password { false };
    // How long one step may go without an answer before "Remote server timed out".
    std::chrono::milliseconds stall { remote_api::remote_step_deadline };
};

// True when the connection would send a password over plain http to a host other than this
// machine: the caller asks the user first and sets `allow_unencrypted_password`.
bool sends_password_unencrypted(const WebDavSettings& settings);

// The backend of one connection; nothing is sent before its first operation. Fails with
// "Invalid WebDAV endpoint" for an endpoint that is not an http or https URL, and with
// "The password would travel unencrypted to {host}" when `sends_password_unencrypted` holds
// and the user did not agree.
base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_webdav(WebDavSettings settings);

} // namespace remote_webdav
