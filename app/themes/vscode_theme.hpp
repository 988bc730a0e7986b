// VS Code colour themes: reading a theme file with its include chain (every file confined to
// the theme's root folder), the themes an extension folder contributes, and the conversion
// into the file manager's own colour record and the UI theme's colours. Files are read on the
// caller's thread; the window runs these on the background executor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/model.hpp"
#include "app/themes/appearance.hpp"
#include "app/themes/builtin_themes.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "gui/color.hpp"
#include "ui-components/theme/registry.hpp"

namespace app::themes {

using ThemeSource = settings::vscode_theme::ThemeSource;

// A theme colour: "#" and 3, 4, 6 or 8 hexadecimal digits; anything else is no colour.
std::optional<gui::Hsla> parse_theme_color(std::string_view text);

// The theme's "colors", in file order; a null value keeps the key with no colour.
using ThemeColors = std::vector<std::pair<std::string, std::optional<std::string>>>;
// The first key in `keys` whose entry is a colour; an entry that is not one falls through.
std::optional<gui::Hsla> lookup_theme_color(const ThemeColors& colors, std::initializer_list<std::string_view> keys);

struct TokenStyle {
    std::optional<std::string> foreground;
    std::optional<std::string> background;
    std::optional<std::string> font_style;
    bool operator==(const TokenStyle&) const = default;
};
struct TokenRule {
    std::vector<std::string> scope; // empty: a global rule
    TokenStyle settings;
    bool operator==(const TokenRule&) const = default;
};
// The settings of the last rule without a scope.
std::optional<TokenStyle> global_token_settings(const std::vector<TokenRule>& rules);

// One theme after its include chain: colours, name and type from the outermost file that sets
// them; token and semantic rules innermost first.
struct MergedColorTheme {
    std::optional<std::string> name;
    std::optional<std::string> type;
    ThemeColors colors;
    std::vector<TokenRule> token_colors;
    std::optional<bool> semantic_highlighting;
    std::vector<base::json::Value> semantic_token_colors;
};

inline constexpr std::size_t max_theme_includes = 32;

// `path` joined to `folder`, canonical, inside the canonical `root` (whole components) and a
// regular file.
base::Result<std::filesystem::path> resolve_theme_resource(const std::filesystem::path& root,
                                                           const std::filesystem::path& folder,
                                                           const std::filesystem::path& path);
// Loads `path` and what it includes into `theme`; `stack` holds the files being loaded.
base::Result<void> load_theme_file(const std::filesystem::path& root, const std::filesystem::path& path,
                                   MergedColorTheme& theme, std::vector<std::filesystem::path>& stack);

// `text` without the white space at its ends.
std::string_view trim_white_space(std::string_view text);

// The syntax style a TextMate scope is drawn with: the style whose selector is the longest
// dot-segment prefix of the scope (a later row wins a tie), else the first generic name the
// scope starts with ("comment", "string", "keyword", "variable", "constant", "punctuation").
std::optional<std::string_view> style_for_scope(std::string_view scope);

// The code editor's colours of a theme: the default highlight theme of its mode with the
// editor colours the theme names (an editor colour it does not name is unset) and the syntax
// styles its token rules give (for each style the most specific rule of its first selector
// that any rule matches; a later rule wins a tie).
std::shared_ptr<const ui_components::theme::HighlightTheme> converted_highlight_theme(
    std::string name, ThemeMode mode, std::optional<gui::Hsla> editor_background,
    std::optional<gui::Hsla> editor_foreground, const ThemeColors& colors, const std::vector<TokenRule>& rules);

struct LoadedColorTheme {
    ThemeSource source; // canonical path and root
    std::string name;
    AppTheme app_theme;
    std::shared_ptr<const ui_components::theme::HighlightTheme> highlight;
    std::optional<gui::Hsla> editor_background;
    std::optional<gui::Hsla> editor_foreground;
    std::optional<bool> semantic_highlighting;
    std::vector<base::json::Value> semantic_token_colors;
    ThemeColors colors;
    std::shared_ptr<const textmate::Theme> tokenizer_theme;
};

// The TextMate tokenizer's theme of a theme's token rules.
base::Result<std::shared_ptr<const textmate::Theme>> tokenizer_theme(const std::vector<TokenRule>& rules);

// Loads and converts one theme. Blocks on the file system.
base::Result<LoadedColorTheme> convert_vscode_theme(const ThemeSource& source);

// The UI colours of a converted theme: its record's colours, then the caret, selection, focus
// ring and scroll bar colours the theme names itself.
AppearanceColors converted_appearance(const LoadedColorTheme& theme);

// A theme converted off the UI thread: its canonical source, name and UI colours.
struct ConvertedColors {
    ThemeSource source;
    std::string name;
    AppearanceColors colors;
};
// Converts `source` on the background executor; `deliver` runs on the UI thread with the
// generation given here, which the caller compares with its current one.
void convert_in_background(ThemeSource source, std::uint64_t generation, gui::App& app,
                           std::function<void(std::uint64_t, base::Result<ConvertedColors>, gui::App&)> deliver);

// The themes a path offers: a theme file itself, or the `contributes.themes` of an extension
// folder's package.json (or extension/package.json), with labels localised for `locale`.
base::Result<std::vector<ThemeSource>> read_theme_contributions(const std::filesystem::path& path,
                                                                const std::optional<std::string>& locale);

// A manifest text of an extension folder: "%key%" becomes the key's text from package.nls files
// for `locale` (the most specific first, then package.nls.json); any other text stays.
std::string localize_manifest_text(const std::filesystem::path& folder, const std::optional<std::string>& locale,
                                   const std::string& text);


} // namespace app::themes
