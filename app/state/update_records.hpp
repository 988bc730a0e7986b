// Two single-row records: the extension-update cache (the last update check's
// result, so a restart shows it without asking the registries) and the marker that
// the profile was asked about automatic Git fetch. Used by the extension update
// machinery, the extension manager and the Git result handling of a window.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/sqlite.hpp"
#include "base/json.hpp"

namespace app::state {

// A registry entry as the cache stores it. The marketplace's own entry reader
// replaces this one when it lands.
struct EntryFiles {
    std::optional<std::string> download;
    std::optional<std::string> sha256;
    std::optional<std::string> readme;
    std::optional<std::string> icon;
    std::optional<std::string> manifest;
    bool operator==(const EntryFiles&) const = default;
};

struct Entry {
    std::string namespace_;
    std::string name;
    std::optional<std::string> display_name;
    std::optional<std::string> description;
    std::string version;
    std::uint64_t download_count { 0 };
    std::optional<double> average_rating;
    bool pre_release { false };
    std::optional<std::string> target_platform;
    std::optional<std::string> repository;
    EntryFiles files;
    bool operator==(const Entry&) const = default;
};

struct Cache {
    std::uint64_t checked { 0 };
    std::map<std::string, std::string> needs_node;
    std::map<std::string, std::string> deferred;
    std::map<std::string, Entry> available;
    bool operator==(const Cache&) const = default;
};

base::Result<void> decode(const base::json::Node& node, Entry& out);
base::Result<void> decode(const base::json::Node& node, EntryFiles& out);
base::Result<void> decode(const base::json::Node& node, Cache& out);
base::Result<Cache> read_cache(std::string_view text);
base::Result<std::string> cache_json(const Cache& cache);

// Writes the whole cache.
base::Result<void> save_extension_update_cache(Database& db, const Cache& cache);
// The record at start-up: no row, a failed query or an unreadable record give an
// empty record.
Cache load_extension_update_cache(Database& db);

// ---- The Git fetch prompt

inline constexpr std::string_view git_prompt_title = "Git";
inline constexpr std::string_view git_prompt_message
    = "Would you like Ostrel to periodically run `git fetch` in trusted repositories?";
inline constexpr std::string_view git_prompt_detail
    = "This updates incoming and outgoing commit counts without changing your working files. Change this anytime "
      "with F1 → Git: Configure Auto Fetch.";
inline constexpr std::string_view git_prompt_buttons[] = { "Yes", "No", "Ask Me Later" };

struct GitPromptConditions {
    bool repository_state_known { false };
    bool overlay_or_modal_open { false };
    bool repository_trusted { false }; // inside a folder of the trusted-folder list
    bool user_has_autofetch { false }; // `git.autofetch` in the user configuration
    bool folder_has_autofetch { false }; // … or in the configuration in effect for the folder
};

// Marks the profile as asked; true when the prompt is to be shown now (the
// conditions hold and the profile had not been asked before).
base::Result<bool> offer_git_fetch_prompt(Database& db, const GitPromptConditions& conditions);

enum class GitPromptAnswer { Yes, No, AskMeLater };

// "Yes" writes `git.autofetch` = true through `write_autofetch` only when the user
// configuration has no entry yet; "Ask Me Later" removes the marker.
template <typename WriteAutofetch>
base::Result<void> answer_git_fetch_prompt(
    Database& db, GitPromptAnswer answer, bool user_has_autofetch, WriteAutofetch&& write_autofetch)
{
    switch (answer) {
    case GitPromptAnswer::Yes:
        if (!user_has_autofetch)
            return write_autofetch();
        return {};
    case GitPromptAnswer::No:
        return {};
    case GitPromptAnswer::AskMeLater:
        TRY(db.execute("DELETE FROM git_fetch_prompt"));
        return {};
    }
    return {};
}

} // namespace app::state
