// The user settings record of a profile (`settings.json`) with every record and
// enumeration nested in it, their defaults and their JSON form. The profile workspace
// holds one shared copy; every window keeps its own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/locations/saved_location.hpp"
#include "base/json.hpp"

namespace app::settings {

namespace json = base::json;

namespace toolbar {

enum class Display { Icons, IconsAndText, LabelsBelow, Text, Hidden };

// Toolbar display mode and customised layouts (context name → items; a missing
// context uses its built-in layout).
struct Settings {
    Display display { Display::Icons };
    std::map<std::string, std::vector<std::string>> layouts;
    bool operator==(const Settings&) const = default;
};

} // namespace toolbar

namespace vscode_theme {

// The VS Code colour theme in use: its file and the folder of the extension that
// contributes it.
struct ThemeSource {
    std::filesystem::path path;
    std::filesystem::path root;
    std::optional<std::string> label;
    std::optional<std::string> mode;
    bool operator==(const ThemeSource&) const = default;
};

} // namespace vscode_theme

namespace viewer_presentation {
enum class Presentation { Auto, Text, Hex, Dump, Media, Extension, Archive };
}

namespace remote {

enum class Protocol { Ftp, Webdav, Smb, S3 };

// "FTP / FTPS", "WebDAV", "SMB", "S3".
const char* protocol_title(Protocol protocol);

// A saved remote connection; its secret lives in the credential store, never here.
struct Profile {
    Protocol protocol { Protocol::Ftp };
    std::string name;
    std::string endpoint;
    std::string root;
    std::string user;
    std::string share;
    std::string region;
    std::string aws_profile;
    std::optional<std::string> credential_id;
    bool operator==(const Profile&) const = default;
};

} // namespace remote

namespace updates {

enum class Decision { Ask, Allow, Keep };

struct Policy {
    std::optional<bool> automatic;
    Decision runtime { Decision::Ask };
    bool operator==(const Policy&) const = default;
};

struct Preferences {
    bool check { true };
    bool automatic { true };
    std::uint32_t interval_hours { 12 };
    std::map<std::string, Policy> extensions;
    bool operator==(const Preferences&) const = default;
};

// The extension's own entry, by exact id; none gives automatic unset and runtime ask.
Policy extension_update_policy(const Preferences& preferences, const std::string& id);
// Whether updates nobody asked for install by themselves: never when automatic updates are
// off; else the extension's own choice; else registry installs do and VSIX-file installs do not.
bool automatic_updates_enabled(const Preferences& preferences, const std::string& id, bool from_vsix_file);

} // namespace updates

// Listing presentation of one panel.
enum class Presentation { Brief, Icons, Details, Columns };

// When a trusted folder was last used and its definition-navigation policy.
struct TrustUsage {
    std::uint64_t last_used { 0 };
    bool follow_definitions { false };
    std::optional<std::filesystem::path> added_from;
    bool operator==(const TrustUsage&) const = default;
};

struct VSCodeSettings {
    std::optional<std::filesystem::path> node;
    updates::Preferences updates;
    std::optional<std::string> node_mirror;
    std::optional<std::string> locale;
    std::vector<std::string> enabled;
    json::Value configuration = json::Value::object(); // keeps read or insertion order
    std::map<std::string, json::Value> workspaces;
    bool operator==(const VSCodeSettings&) const;
};

inline constexpr std::size_t max_trusted_folders = 500;
inline constexpr std::uint64_t trust_expiry_seconds = 15'552'000; // 180 days
inline constexpr std::uint64_t trust_refresh_seconds = 3'599;

struct Settings {
    toolbar::Settings toolbar;
    std::string theme { "ayu" };
    std::optional<vscode_theme::ThemeSource> color_theme;
    std::optional<std::filesystem::path> icon_theme;
    std::optional<std::string> icon_theme_id;
    bool show_hidden { true };
    bool brief { true };
    std::optional<std::array<Presentation, 2>> presentations;
    std::map<std::string, viewer_presentation::Presentation> viewer_presentations;
    std::optional<std::string> ui_font_family;
    float font_size { 13 };
    std::vector<locations::SavedLocation> left;
    std::vector<locations::SavedLocation> right;
    std::uint64_t left_active { 0 };
    std::uint64_t right_active { 0 };
    std::uint64_t active_pane { 0 };
    float panel_split { 0.5f };
    float terminal_height { 240 };
    std::uint64_t archive_password_cache_minutes { 15 };
    bool confirm_run_programs { true };
    std::vector<std::filesystem::path> trusted_folders; // least recently used first
    std::map<std::string, TrustUsage> trust_usage;      // by folder path text
    std::map<std::string, std::string> path_aliases;
    std::vector<remote::Profile> remote_connections;
    VSCodeSettings vscode;

    bool operator==(const Settings&) const = default;

    // The defaults, with both location lists holding the home folder.
    static Settings defaults();
    static Settings defaults(const std::filesystem::path& home);

    // Strict JSON text into a record; an error carries the reader's line and column.
    static base::Result<Settings> deserialize(std::string_view text);
    static base::Result<Settings> deserialize(std::string_view text, const std::filesystem::path& home);

    // The record in its written form (keys in declaration order, empties left out).
    json::Value to_json() const;
    // `to_json` in the pretty text form; fails when a path is not valid UTF-8.
    base::Result<std::string> serialize() const;

    // Keeps the loaded values within their ranges (memory only).
    void repair();

    // Deduplicates, ages out and caps the trusted folders, moves the folders that hold
    // `used_paths` to the end (most recent), and keeps `trust_usage` in step.
    // `now` is whole seconds since the epoch. Returns whether anything changed.
    bool normalize_trust(std::uint64_t now, std::span<const std::filesystem::path> used_paths = {});
};

// The home folder of the defaults: HOME when set and non-empty, else the account's
// home folder, else "/".
std::filesystem::path default_home_folder();

// The presentation of pane 0 (left) or 1 (right); while `presentations` is unset,
// brief or details for both.
Presentation pane_presentation(const std::optional<std::array<Presentation, 2>>& presentations, bool brief,
                               std::size_t pane);

// The first listed absolute folder that holds `path` (whole components; the folder
// itself counts), or null.
const std::filesystem::path* find_containing_folder(std::span<const std::filesystem::path> folders,
                                                    const std::filesystem::path& path);
// Whether `path`, with its links resolved (an existing path, valid UTF-8), lies under one of
// the listed absolute folders.
bool path_in_folder_list(std::span<const std::filesystem::path> folders, const std::filesystem::path& path);
// The folder whose trust is asked about, with its links resolved; none when it is no existing
// folder or its real path is not valid UTF-8.
std::optional<std::filesystem::path> canonical_folder(const std::filesystem::path& path);

// Whole seconds since the epoch, 0 before it.
std::uint64_t unix_now();

// The JSON forms of the nested records, for their owners' own files and tests.
base::Result<void> decode(const json::Node& node, Presentation& out);
json::Value to_json(Presentation presentation);

} // namespace app::settings
