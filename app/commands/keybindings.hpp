// The keymap of the application: the built-in bindings (fixed ones, the listing filter,
// the default keys of the command table) and the user's `keybindings.json`, read strictly
// and applied last so that user bindings keep the last word. Also the file's default
// text for "Edit keybindings.json". The bootstrap fills the keymap from here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gui/keymap.hpp"

namespace app::commands {

// One entry of `keybindings.json`.
struct UserBinding {
    std::string key;
    std::string command;
    std::optional<std::string> context; // none: "FilePane"
    bool operator==(const UserBinding&) const = default;
};

inline constexpr std::string_view default_user_context = "FilePane";
// The mark of bindings that come from the user's file.
inline constexpr std::uint32_t user_binding_source = 0;

// Strict JSON (no comments or trailing commas, 128 levels, repeated keys are errors):
// an array whose entries are objects with string `key` and `command` and an optional
// string or null `context` (other members ignored), or arrays of exactly those three.
base::Result<std::vector<UserBinding>> parse_keybindings(std::string_view text);

// A binding that runs the command `id`; built-in text that does not parse stops the program.
gui::KeyBinding command_binding(std::string_view keystrokes, std::string_view id, std::optional<std::string_view> context);
// None when the keystrokes or the context do not parse.
std::optional<gui::KeyBinding> user_binding_to_key_binding(const UserBinding& binding);

// The user's bindings: none when the file cannot be read (missing, unreadable, not
// UTF-8); one line "Cannot read keybindings: {error}" on `errors` when it does not parse.
std::vector<gui::KeyBinding> read_user_bindings(const std::filesystem::path& file, std::FILE* errors);

// The default keys of the command table's rows, in table order.
std::vector<gui::KeyBinding> command_table_bindings();

// The six batches of the start-up, in order: fixed bindings, listing filter, the command
// table, two extra defaults, the user's file. Later batches win over earlier ones.
std::vector<std::vector<gui::KeyBinding>> key_binding_calls(const std::filesystem::path& keybindings_file,
                                                            std::FILE* errors);

// Rebuilds the keymap when extension key bindings change: the built-in bindings, then the
// generated extension ones, then the user's (kept from the current keymap, not re-read).
void rebuild_keymap(gui::Keymap& keymap, std::vector<gui::KeyBinding> extension_bindings);

// What "Edit keybindings.json" writes when the file is missing (80 bytes).
inline constexpr std::string_view default_keybindings_text
    = "[\n  {\"key\": \"secondary-shift-c\", \"command\": \"copy-path\", \"context\": \"Ostrel\"}\n]\n";

// The file's path in `config_dir`, created with the default text when missing; an
// existing file is never touched.
base::Result<std::filesystem::path> ensure_keybindings_file(const std::filesystem::path& config_dir);

} // namespace app::commands
