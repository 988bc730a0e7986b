// The rows of the appearance pickers ("Color Theme", "File Icon Theme", "Interface Font"): what
// each row stands for, its label, which row is the one in use ("Current"), and the order the
// rows are listed in. The window turns these into the list the modal surface shows, previews the
// highlighted row and commits the chosen one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/model.hpp"

namespace app::themes {

using ThemeSource = settings::vscode_theme::ThemeSource;

struct AppearanceEntry {
    enum class Kind : std::uint8_t {
        BuiltinColorTheme,
        InterfaceFont,
        BuiltinFileIcons,
        VscodeColorTheme,
        VscodeFileIconTheme,
        LoadColorThemeFromPath,
        LoadFileIconThemeFromPath,
    };
    Kind kind { Kind::BuiltinColorTheme };
    // Built-in colour theme: its name ("ayu"); icon theme: its id.
    std::string name;
    // Built-in colour theme and icon theme: the label shown.
    std::string label;
    std::optional<std::string> font_family;
    std::optional<ThemeSource> theme;
    // Icon theme: the extension folder it comes from.
    std::filesystem::path folder;

    static AppearanceEntry builtin_color(std::string name, std::string label);
    static AppearanceEntry font(std::optional<std::string> family);
    static AppearanceEntry vscode_color(ThemeSource theme);
    static AppearanceEntry icon_theme(std::filesystem::path folder, std::string id, std::string label);
    static AppearanceEntry of(Kind kind);
};

// The label of a row: the built-in and icon themes' labels, "System Default" for the system's
// interface font, "Monospace (DejaVu Sans Mono)", a VS Code theme's label or else its file stem.
std::string appearance_entry_label(const AppearanceEntry& entry);

// What the window uses now, for the "Current" mark.
struct AppearanceInUse {
    std::string theme;                        // the built-in theme's name
    std::optional<ThemeSource> color_theme;   // a VS Code colour theme, when one is configured
    std::optional<std::filesystem::path> icon_folder; // the loaded file icon theme, none for the built-in icons
    std::optional<std::string> icon_id;
    std::optional<std::string> ui_font_family;
};
bool is_current(const AppearanceEntry& entry, const AppearanceInUse& in_use);

// "Color Theme": the three built-in themes in menu order, then the extensions' themes and the
// configured one (when no extension lists its path) sorted by lower-cased label, stable, then
// "Load color theme from path…".
std::vector<AppearanceEntry> color_theme_entries(const std::vector<ThemeSource>& extension_themes,
                                                 const std::optional<ThemeSource>& configured);

struct IconThemeRow {
    std::filesystem::path folder;
    std::string id;
    std::string label;
};
// "File Icon Theme": "Built-in file icons", the contributed icon themes sorted by lower-cased
// label, stable, then "Load file icon theme from path…".
std::vector<AppearanceEntry> file_icon_theme_entries(std::vector<IconThemeRow> themes);

// "Interface Font": the entries of `interface_font_entries` as rows.
std::vector<AppearanceEntry> interface_font_picker_entries(const std::vector<std::string>& families);

// The row a picker opens on: the first one in use, else the first row.
std::size_t initial_highlight(const std::vector<AppearanceEntry>& entries, const AppearanceInUse& in_use);

} // namespace app::themes
