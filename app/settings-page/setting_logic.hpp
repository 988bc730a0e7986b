// The rules behind the rows of the settings page: which built-in sections a search
// shows, where a value comes from, which editor a key's schema gets, the options of a
// choice editor with the keys of its popup, and the element ids of editor targets.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/configuration.hpp"
#include "app/settings/model.hpp"
#include "app/settings/setting_commit.hpp"

namespace app::settings_page {

namespace json = base::json;

// The keyword strings of the built-in sections, in display order.
inline constexpr std::array<std::string_view, 11> builtin_section_keywords = {
    "extensions automatic updates check interval open vsx",
    "node node.js runtime vscode.node vscode.node_mirror mirror extensions download",
    "icons file icon theme appearance",
    "appearance color theme",
    "files show hidden files",
    "security ask before running programs and scripts",
    "files active pane presentation",
    "appearance interface font family typeface monospace",
    "appearance font size",
    "archive password cache",
    "keyboard edit keybindings.json",
};

// Every white-space-separated word of `search_text` occurs in `keywords` (bytes).
bool section_matches_query(std::string_view search_text, std::string_view keywords);
// The indexes of the sections a search shows, in display order.
std::vector<std::size_t> matching_builtin_sections(std::string_view search_text);

// Where the row's value comes from ("User override", "Default from Git", ...).
std::string setting_source_text(const settings::ConfigurationRegistry& registry, const settings::Settings& profile,
                                const settings::SettingAddress& target, bool workspace_scope, bool restricted,
                                bool stored_present);

bool is_scalar_setting(const json::Value& schema);
bool is_plain_boolean(const json::Value& schema);

enum class EditorForm { Scalar, Object, List, EditInSettingsJson };
EditorForm choose_editor(const json::Value& schema, const std::optional<json::Value>& effective);

// A string's own text; any other value as compact JSON.
std::string value_display_text(const json::Value& value);

struct ChoiceOption {
    std::string label;
    std::string description;
    json::Value value;
    bool is_markdown { false };
};
std::vector<ChoiceOption> choice_options(const json::Value& schema);
// The first option holding `current`, if any.
std::optional<std::size_t> matching_option(const std::vector<ChoiceOption>& options,
                                           const std::optional<json::Value>& current);
// The text of a choice button.
std::string choice_button_text(const std::vector<ChoiceOption>& options, const std::optional<json::Value>& current,
                               bool list_item);

// The highlighted option of a choice popup after a key; none when the key is not the
// popup's (it goes on). `confirm` is set for Enter and Space, `close` for Escape.
struct ChoiceKeyOutcome {
    std::size_t highlighted { 0 };
    bool confirm { false };
    bool close { false };
};
std::optional<ChoiceKeyOutcome> choice_menu_key(std::string_view key, std::size_t highlighted, std::size_t count);

// "setting-" + key, then "/" + the property name or the item's index.
std::string setting_element_id(const settings::SettingTarget& target);

// Descriptions written in Markdown name other settings as "#key#" (often as code, "`#key#`").
// Each one naming a setting `title_of` knows becomes a link to it, shown with that title;
// other text, fenced code included, stays as it is.
using SettingTitle = std::function<std::optional<std::string>(std::string_view key)>;
std::string link_setting_references(std::string_view markdown, const SettingTitle& title_of);
// The key a link made by `link_setting_references` points at; none for any other address.
std::optional<std::string> setting_link_key(std::string_view url);
// What a reader sees of a Markdown text: its words without markup, addresses or HTML tags;
// blocks and line breaks become spaces. A text the parser refuses stays as written.
std::string markdown_plain_text(std::string_view markdown);

} // namespace app::settings_page
