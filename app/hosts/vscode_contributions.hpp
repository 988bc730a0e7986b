// What a VS Code extension's manifest contributes to the window: its commands with their
// action ids, localised titles, palette conditions, enablement and key bindings in the
// program's keystroke notation; the palette commands of its views, chat participants, MCP
// definition providers, task definitions and custom editors; its menus and submenus; and
// the "workspaceContains:" triggers of its activation events. No UI here.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/hosts/vscode_when.hpp"
#include "app/packages/localisation.hpp"
#include "base/json.hpp"
#include "search/glob.hpp"

namespace app::hosts {

struct ExtensionKeyBinding {
    std::string keystrokes;  // "ctrl-shift-p", chords apart by single spaces
    std::string action_name; // "VSKey" + hexadecimal identity + "_" + n
    std::optional<base::json::Value> args;
    WhenClause when = WhenClause::parse("");
    std::size_t n { 0 }; // position among the readable bindings of the manifest
};

struct ExtensionCommand {
    std::string action_id; // "vscode:" + identity + ":" + command id
    std::string title;     // localised, "Category: Title" with a category
    std::vector<WhenClause> palette_conditions;
    std::vector<ExtensionKeyBinding> key_bindings;
    std::string command_id;
    std::optional<std::string> default_title; // only when the default language reads otherwise
    WhenClause enablement = WhenClause::parse("");

    // Offered in the palette: every palette condition holds.
    bool shown_in_palette(const base::json::Value& context) const;
};

struct ExtensionMenuItem {
    std::string group;
    std::optional<std::string> command;
    std::optional<std::string> submenu;
    WhenClause when = WhenClause::parse("");
    double order { 0 };
};

struct WorkspaceContainsTrigger {
    struct FolderShortcut {
        std::string folder;
        search::Glob name;
    };
    std::string pattern; // without its leading "./"
    search::Glob glob;
    std::optional<std::string> literal_path;
    std::optional<FolderShortcut> folder_shortcut;
    std::optional<std::size_t> depth; // none: the pattern crosses folders ("**")
};

// Missing or blank: always true; text that does not read: never true.
WhenClause parse_when_condition(const std::optional<std::string>& text);

// "Ctrl+Shift+P" → "ctrl-shift-p", "cmd+k cmd+s" → "cmd-k cmd-s"; none when a chord has an
// unknown modifier or no key, or there is no chord.
std::optional<std::string> translate_vscode_key_sequence(std::string_view key_text);

// The lower-case hexadecimal digits of the identity's bytes.
std::string hexadecimal_identity(std::string_view identity);

struct ExtensionContributions {
    std::vector<ExtensionCommand> commands;
    std::map<std::string, std::vector<ExtensionMenuItem>> menus;
    std::map<std::string, std::string> submenus;
    std::set<std::string> context_keys; // every key a condition reads
};

// From the raw (unlocalised) manifest and its tables: commands in manifest order, then the
// synthesised palette commands, then the key-binding-only ones; menus from the localised
// manifest. A command whose fields are wrong is left out alone, with a line in `problems`.
ExtensionContributions read_contributions(const base::json::Value& raw, const base::json::Value& localised,
                                          const std::string& identity, const packages::NlsBundle& nls,
                                          std::vector<std::string>& problems);

// One trigger per usable "workspaceContains:" event, in order.
std::vector<WorkspaceContainsTrigger> compile_workspace_contains(const std::vector<std::string>& activation_events);

// "group@2" → ("group", 2); without a readable number after the last "@" the text is the group.
std::pair<std::string, double> split_menu_group(const std::string& text);

} // namespace app::hosts
