// The checks a saved remote connection passes before it is saved and again before it is
// connected, and where its root lies among the panels' locations.
#pragma once

#include <optional>

#include "app/locations/provider_path.hpp"
#include "app/settings/model.hpp"
#include "base/result.hpp"

namespace app::remote {

using settings::remote::Profile;
using settings::remote::Protocol;

// "ftp", "webdav", "smb", "s3".
std::string_view protocol_scheme(Protocol protocol);

// None for a valid profile, else the first failing rule's error (the name, the root, the
// endpoint, the share or bucket, the S3 keys, the saved password's user).
std::optional<base::Error> validate_profile(const Profile& profile);

// The host a saved password would cross the network to in the clear: the profile signs in
// (a user and a saved credential) to an FTP or WebDAV server over ftp:// or http:// to a host other than this machine.
// None otherwise, and for an endpoint that does not parse.
std::optional<std::string> cleartext_password_host(const Profile& profile);

// The provider location of the connection's root: the protocol's scheme and the name.
locations::ProviderPath connection_location(const Profile& profile);

} // namespace app::remote
