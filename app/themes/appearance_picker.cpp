/*
 * Builds the row lists of the three appearance pickers and answers, for a row, what it is called
 * and whether it is in use. The colour and icon lists sort their variable rows by the label the
 * user sees and place them between fixed rows, while the font list arrives already ordered. A row
 * is a tagged record whose `kind` decides which fields count, so labelling and the in-use test
 * both switch on it. Nothing here keeps state or changes the appearance.
 */
#include "app/themes/appearance_picker.hpp"

#include <algorithm>

#include "app/panels/text_case.hpp"
#include "app/themes/appearance.hpp"
#include "app/themes/builtin_themes.hpp"
#include "base/utf8.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::themes {

namespace {

using Kind = AppearanceEntry::Kind;

// Sorts keys paired with row indexes and not the rows themselves, so each label is built and
// lowered once instead of at every comparison. Labels "b" and "A" give the keys ("b", 0) and ("a",
// 1), which sort to the indexes 1, 0. Each index occurs once, so no row is moved from twice.
template <typename Rows, typename Label>
void sort_by_lower_label(Rows& rows, Label label)
{
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(panels::to_lower_full(label(rows[i])), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Rows sorted;
    sorted.reserve(rows.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(rows[key.second]));
    rows = std::move(sorted);
}

} // namespace

AppearanceEntry AppearanceEntry::builtin_color(std::string name, std::string label)
{
    AppearanceEntry e;
    e.kind = Kind::BuiltinColorTheme;
    e.name = std::move(name);
    e.label = std::move(label);
    return e;
}

AppearanceEntry AppearanceEntry::font(std::optional<std::string> family)
{
    AppearanceEntry e;
    e.kind = Kind::InterfaceFont;
    e.font_family = std::move(family);
    return e;
}

AppearanceEntry AppearanceEntry::vscode_color(ThemeSource theme)
{
    AppearanceEntry e;
    e.kind = Kind::VscodeColorTheme;
    e.theme = std::move(theme);
    return e;
}

// The id goes into `name`, where `is_current` compares it with `icon_id`.
AppearanceEntry AppearanceEntry::icon_theme(std::filesystem::path folder, std::string id, std::string label)
{
    AppearanceEntry e;
    e.kind = Kind::VscodeFileIconTheme;
    e.folder = std::move(folder);
    e.name = std::move(id);
    e.label = std::move(label);
    return e;
}

// Suits the kinds that need no data, such as the load rows. A `VscodeColorTheme` made this way
// would have no theme and therefore an empty label.
AppearanceEntry AppearanceEntry::of(Kind kind)
{
    AppearanceEntry e;
    e.kind = kind;
    return e;
}

std::string appearance_entry_label(const AppearanceEntry& entry)
{
    switch (entry.kind) {
    case Kind::BuiltinColorTheme:
    case Kind::VscodeFileIconTheme:
        return entry.label;
    case Kind::InterfaceFont:
        if (!entry.font_family)
            return "System Default";
        if (*entry.font_family == ui_components::theme::default_mono_font)
            return "Monospace (" + *entry.font_family + ")";
        return *entry.font_family;
    case Kind::BuiltinFileIcons:
        return "Built-in file icons";
    case Kind::VscodeColorTheme:
        // A row without a theme gets an empty label, as the lines below dereference it. With a
        // theme but no label, "themes/dusk.json" shows as "dusk".
        if (!entry.theme)
            return {};
        if (entry.theme->label)
            return *entry.theme->label;
        // A path that is not UTF-8 shows with replacement characters rather than not at all.
        return base::utf8::lossy(entry.theme->path.stem().string());
    case Kind::LoadColorThemeFromPath:
        return "Load color theme from path\u2026";
    case Kind::LoadFileIconThemeFromPath:
        return "Load file icon theme from path\u2026";
    }
    // Reached only by a value outside the enumerators. Without a `default` case, the compiler can
    // warn about a kind added without a label.
    return {};
}

bool is_current(const AppearanceEntry& entry, const AppearanceInUse& in_use)
{
    switch (entry.kind) {
    case Kind::BuiltinColorTheme:
        // The built-in name may stay set beneath a VS Code theme; without the first test, both
        // rows would be marked.
        return !in_use.color_theme && in_use.theme == entry.name;
    case Kind::InterfaceFont:
        // Two empty optionals compare equal, which marks the "System Default" row when no font is
        // chosen.
        return in_use.ui_font_family == entry.font_family;
    case Kind::BuiltinFileIcons:
        return !in_use.icon_folder;
    case Kind::VscodeColorTheme:
        return in_use.color_theme && entry.theme && in_use.color_theme->path == entry.theme->path;
    case Kind::VscodeFileIconTheme:
        // Folder and id must both match, because one extension can contribute several icon themes.
        // An `icon_id` of none equals no row's id.
        return in_use.icon_folder && *in_use.icon_folder == entry.folder && in_use.icon_id == entry.name;
    case Kind::LoadColorThemeFromPath:
    case Kind::LoadFileIconThemeFromPath:
        return false;
    }
    return false;
}

std::vector<AppearanceEntry> color_theme_entries(const std::vector<ThemeSource>& extension_themes,
                                                 const std::optional<ThemeSource>& configured)
{
    // Collected apart from the built-in themes so that the sort leaves those in menu order. With
    // no extension themes the configured one still gets in, because `none_of` is true for an empty
    // range.
    std::vector<AppearanceEntry> themes;
    for (const ThemeSource& theme : extension_themes)
        themes.push_back(AppearanceEntry::vscode_color(theme));
    // A theme loaded from a path that no extension lists stays listable.
    if (configured
        && std::none_of(extension_themes.begin(), extension_themes.end(),
                        [&](const ThemeSource& t) { return t.path == configured->path; }))
        themes.push_back(AppearanceEntry::vscode_color(*configured));
    sort_by_lower_label(themes, [](const AppearanceEntry& e) { return appearance_entry_label(e); });

    std::vector<AppearanceEntry> out;
    for (const auto& builtin : builtin_themes)
        out.push_back(AppearanceEntry::builtin_color(std::string(builtin.name), std::string(builtin.label)));
    for (auto& theme : themes)
        out.push_back(std::move(theme));
    out.push_back(AppearanceEntry::of(Kind::LoadColorThemeFromPath));
    return out;
}

std::vector<AppearanceEntry> file_icon_theme_entries(std::vector<IconThemeRow> themes)
{
    // `themes` is the function's own copy, so it can be sorted in place and its strings moved out
    // below.
    sort_by_lower_label(themes, [](const IconThemeRow& row) { return row.label; });
    std::vector<AppearanceEntry> out { AppearanceEntry::of(Kind::BuiltinFileIcons) };
    for (auto& row : themes)
        out.push_back(AppearanceEntry::icon_theme(std::move(row.folder), std::move(row.id), std::move(row.label)));
    out.push_back(AppearanceEntry::of(Kind::LoadFileIconThemeFromPath));
    return out;
}

std::vector<AppearanceEntry> interface_font_picker_entries(const std::vector<std::string>& families)
{
    std::vector<AppearanceEntry> out;
    for (auto& family : interface_font_entries(families))
        out.push_back(AppearanceEntry::font(std::move(family)));
    return out;
}

// An empty list also gives 0, so the result is a usable index only when there are rows.
std::size_t initial_highlight(const std::vector<AppearanceEntry>& entries, const AppearanceInUse& in_use)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (is_current(entries[i], in_use))
            return i;
    return 0;
}

} // namespace app::themes
