// The display strings of extensions in the user's language: the display locale, the
// `package.nls` bundles of an extension folder and the "%key%" placeholders of manifests.
// One loader serves the installed catalogue, the theme import and the extension hosts.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace app::packages {

struct InstalledExtension;

using NlsTable = std::map<std::string, std::string>;

struct NlsBundle {
    NlsTable defaults;  // package.nls.json
    NlsTable localised; // the locale chain's files, the more specific overriding
};

// "en_US.UTF-8" gives "en-us"; "C", "POSIX" and malformed names give none.
std::optional<std::string> normalize_locale_tag(std::string_view name);
// The tag, then the tag without its last hyphen part, repeatedly: zh-hant-tw, zh-hant, zh.
std::vector<std::string> locale_fallbacks(std::string_view tag);
// The configured display language when it is a tag, else the system's first locale name
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), else "en".
std::string display_locale(const std::optional<std::string>& configured);

// The entries of one bundle file, when its canonical path is a regular file inside the
// canonical folder and it holds a JSON object (a leading byte-order mark is skipped).
std::optional<NlsTable> read_nls_file(const std::filesystem::path& canonical_folder, const std::filesystem::path& file);
// Missing or unreadable files give empty tables.
NlsBundle load_package_nls(std::string_view locale, const std::filesystem::path& folder);

// The key of a "%key%" placeholder: non-empty, with no further '%'.
std::optional<std::string> nls_placeholder_key(std::string_view text);
std::string nls_default_lookup(const NlsTable& defaults, const std::string& text);
// The localised text of a placeholder, else its default text, else the text itself.
std::string localize_manifest_string(const NlsBundle& bundle, const std::string& text);
// Every string of a manifest, at every depth, passed through the bundle.
base::json::Value localize_json_value(const base::json::Value& value, const NlsBundle& bundle);
// Replaces the placeholders of the display name and the description; the bundle is read
// only when one of them starts with '%'.
void localize_manifest_strings(InstalledExtension& extension, std::string_view locale);

} // namespace app::packages
