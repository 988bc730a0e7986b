// VS Code file icon themes: the theme document, loading an extension folder's theme (every file
// confined to the folder), the listing of a folder's icon themes for the picker, and the icon an
// entry of a panel gets. Loading blocks on the file system; the window runs it in the
// background. Glyphs of the theme's own fonts become SVG markup while it loads (`icon_font`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "gui/color.hpp"

namespace app::themes {

struct Associations {
    std::optional<std::string> file;
    std::optional<std::string> folder;
    std::optional<std::string> folder_expanded;
    std::map<std::string, std::string> file_names;
    std::map<std::string, std::string> file_extensions;
    std::map<std::string, std::string> folder_names;
    std::map<std::string, std::string> folder_names_expanded;
    std::map<std::string, std::string> language_ids;
    bool operator==(const Associations&) const = default;
};

struct IconDefinition {
    std::optional<std::string> icon_path;
    std::optional<std::string> font_character;
    std::optional<std::string> font_color;
    std::optional<std::string> font_size;
    std::optional<std::string> font_id;
    bool operator==(const IconDefinition&) const = default;
};

struct IconFontSource {
    std::string path;
    bool operator==(const IconFontSource&) const = default;
};
struct IconFont {
    std::string id;
    std::vector<IconFontSource> src;
    std::optional<std::string> size;
    bool operator==(const IconFont&) const = default;
};

struct IconThemeFile {
    std::vector<IconFont> fonts;
    std::map<std::string, IconDefinition> icon_definitions;
    Associations light;
    Associations mappings;
};

// The theme document (JSON with comments, every relaxation on). Errors end with " on line L
// column C".
base::Result<IconThemeFile> parse_icon_theme(std::string_view text);

struct IconThemeEntry {
    std::string id;
    std::string label;
    bool operator==(const IconThemeEntry&) const = default;
};
// The icon themes a folder's package.json contributes, labels localised for `locale`.
base::Result<std::vector<IconThemeEntry>> list_icon_theme_contributions(const std::filesystem::path& folder,
                                                                      const std::optional<std::string>& locale);

struct FileIconTheme {
    std::filesystem::path root;
    std::string id;
    std::string label;
    std::string version;
    std::filesystem::path document_path;
    Associations mappings;       // name keys lower-cased
    Associations light_mappings; // the mappings under the document's light overrides
    std::int64_t modified_seconds { 0 };
    std::uint32_t modified_nanoseconds { 0 };
    // Icon id → canonical image file inside `root`, or the key of a glyph below.
    std::map<std::string, std::filesystem::path> icons;
    // Glyphs of the theme's fonts, under keys that are no file ("glyph:" and the icon id): the
    // path markup and the colour the definition gives (none: the window's foreground).
    struct Glyph {
        std::shared_ptr<const std::string> markup;
        std::optional<std::uint32_t> color;
    };
    std::map<std::filesystem::path, Glyph> glyphs;
};

// A packed RGBA word (red in the top byte) of "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa".
std::optional<std::uint32_t> parse_hex_color(std::string_view text);

// Loads the contribution `theme_id` (the first when none) of an extension folder.
base::Result<FileIconTheme> load_file_icon_theme(const std::filesystem::path& folder,
                                                 const std::optional<std::string>& theme_id);

// The theme loaded again from its folder when its document's modification time is no longer the
// one recorded at loading; none when it is, when the document's time cannot be read, or when
// the new load fails (the theme in use stays then).
std::optional<FileIconTheme> reload_if_changed(const FileIconTheme& theme);

// The VS Code language of a lower-case extension without its dot, for the 59 it knows.
std::optional<std::string_view> language_for_extension(std::string_view extension);

enum class EntryKind : std::uint8_t { File = 0, Folder = 1, OpenFolder = 2 };
// The image file of an entry's icon under `theme` (dark or light mappings), none for the
// built-in one.
std::optional<std::filesystem::path> resolve_file_icon(const FileIconTheme& theme, bool dark, std::string_view name,
                                                       EntryKind kind);

} // namespace app::themes
