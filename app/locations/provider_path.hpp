// A path inside a file-system provider (`ProviderPath`, its URI form and the component
// rules). The panel model's locations and the persisted `SavedLocation` both name provider
// places with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace app::locations {

// A path inside a file-system provider: an RFC 3986 scheme (lower case) and decoded
// components, none for the provider root.
struct ProviderPath {
    std::string scheme;
    std::vector<std::string> components;

    // None when the text is not a provider URI at all; an error when it is a malformed one.
    static base::Result<std::optional<ProviderPath>> parse(std::string_view text);
    // The scheme, "://" and the percent-encoded components joined by "/".
    std::string to_uri() const;
    // The form extension hosts receive: the scheme, ":/" and the same components
    // ("docs:/a%20b/c"; the root "docs:/").
    std::string host_uri() const;
    // One level deeper, the name checked first: "Invalid remote filename: {name}" otherwise.
    base::Result<ProviderPath> child(std::string_view name) const;
    // A relative path typed by the user resolved against this one: ".." goes up (not past
    // the root), "." stays, every other segment is percent-decoded and must be a valid
    // component, so an empty one ("a//b") fails as a decoded slash does.
    base::Result<ProviderPath> join_relative(std::string_view relative) const;

    bool operator==(const ProviderPath&) const = default;
};

// A record member that must hold a provider path ("sftp://host/dir"): the parser's own
// error for a malformed one, "Expected a filesystem protocol URI" for any other text (a
// plain local path). The one reader of such members: saved locations and untitled drafts.
base::Result<ProviderPath> read_provider_uri_field(std::string text);

// Non-empty, not "." or "..", no "/", "\" or control characters (C0, DEL, C1).
bool is_valid_provider_component(std::string_view component);
bool is_valid_scheme(std::string_view scheme);

} // namespace app::locations
