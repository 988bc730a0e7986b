// The changes that window actions make to a copy of the profile settings before
// `mutate_profile_settings` writes it: saved connections, trusted folders, the Node.js
// distribution source and enabled extensions, with the checks that come first. The
// window runs each inside the mutation and reports a failure under its own title.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings/model.hpp"
#include "base/result.hpp"

namespace app::settings {

// The address the Node.js project distributes its builds from; a source equal to it is
// stored as none.
inline constexpr std::string_view official_node_distribution = "https://nodejs.org/dist";

// Replaces every saved connection of the same protocol and name, moving it to the end.
void save_connection(Settings& settings, const remote::Profile& profile);
void remove_connection(Settings& settings, const remote::Profile& profile);

// Only a folder that has a usage record changes.
void set_follow_definitions(Settings& settings, const std::filesystem::path& folder, bool follow);

// The folder the Workspace Trust prompt adds: it must still be a directory whose
// canonical form is the one the prompt showed, and readable as text; with `parent`,
// its parent folder.
base::Result<std::filesystem::path> folder_to_trust(const std::filesystem::path& shown, bool parent);
// Appends the folder unless a trusted folder already holds it.
void trust_folder(Settings& settings, const std::filesystem::path& folder);
// A definition jump from the file `source` into the workspace `root` of its target: when the
// trusted folder holding `source` follows definitions, the root becomes trusted, its usage
// recording that folder as where it was added from. True when it was added; nothing but the
// uses changes when the source's folder does not follow definitions, or the root lies in a
// trusted folder, holds `source`, has no parent or holds `home`.
bool trust_followed_workspace(Settings& settings, const std::filesystem::path& source, const std::filesystem::path& root,
                              std::uint64_t now, const std::filesystem::path& home);
// Removes the folder and its usage record; the folder it was added from stops
// following definitions into it.
void remove_trusted_folder(Settings& settings, const std::filesystem::path& folder);

// The distribution source typed by the user: trimmed, without trailing "/", an HTTPS
// address with a host and no credentials, query or fragment; none for the official
// address. The error text is the status line.
base::Result<std::optional<std::string>> node_distribution_source(std::string_view text);

// Whether an entry of an extension list names the id (ASCII case ignored).
bool any_pattern_matches(std::span<const std::string> patterns, std::string_view id);
// Disables an enabled extension by removing every entry that names it; enables one
// that no entry names.
void toggle_enabled_extension(Settings& settings, std::string_view id);

// The update policy of one extension, created (automatic unset, runtime "ask") when
// missing.
updates::Policy& extension_update_policy(Settings& settings, const std::string& id);

} // namespace app::settings
