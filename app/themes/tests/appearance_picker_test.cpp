#include "app/themes/appearance_picker.hpp"

#include <gtest/gtest.h>

namespace app::themes {
namespace {

using Kind = AppearanceEntry::Kind;

std::vector<std::string> labels(const std::vector<AppearanceEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(appearance_entry_label(e));
    return out;
}

ThemeSource source(std::string path, std::optional<std::string> label)
{
    return ThemeSource { path, std::filesystem::path(path).parent_path(), std::move(label), std::nullopt };
}

TEST(AppearancePicker, WithoutExtensionsThePickersListTheBuiltInRowsAndTheLoadRows)
{
    EXPECT_EQ(labels(color_theme_entries({}, std::nullopt)),
              (std::vector<std::string> { "Ayu Mirage", "Catppuccin Mocha", "Catppuccin Latte",
                                          "Load color theme from path\u2026" }));
    EXPECT_EQ(labels(file_icon_theme_entries({})),
              (std::vector<std::string> { "Built-in file icons", "Load file icon theme from path\u2026" }));
}

TEST(AppearancePicker, ThemesSortByLowerCaseLabelBetweenTheBuiltInsAndTheLoadRow)
{
    // "beta" before "Alpha" in the input; a theme without a label shows its file stem; equal
    // labels keep their order; the configured theme no extension lists joins the sorted rows.
    std::vector<ThemeSource> themes { source("/x/beta.json", "beta"), source("/x/Alpha.json", "Alpha"),
                                      source("/x/gamma-dark.json", std::nullopt), source("/x/b2.json", "Beta") };
    auto entries = color_theme_entries(themes, source("/y/Custom.jsonc", std::nullopt));
    EXPECT_EQ(labels(entries),
              (std::vector<std::string> { "Ayu Mirage", "Catppuccin Mocha", "Catppuccin Latte", "Alpha", "beta", "Beta",
                                          "Custom", "gamma-dark", "Load color theme from path\u2026" }));
    // A configured theme that an extension lists is not listed twice.
    EXPECT_EQ(color_theme_entries(themes, source("/x/beta.json", "other label")).size(), 8u);

    auto icons = file_icon_theme_entries({ { "/e/b", "b", "beta" }, { "/e/a", "a", "Alpha" } });
    EXPECT_EQ(labels(icons), (std::vector<std::string> { "Built-in file icons", "Alpha", "beta",
                                                         "Load file icon theme from path\u2026" }));
}

TEST(AppearancePicker, TheRowInUseIsMarkedAndHighlightedFirst)
{
    auto colors = color_theme_entries({ source("/x/one.json", "One") }, std::nullopt);
    AppearanceInUse in_use;
    in_use.theme = "mocha";
    EXPECT_EQ(initial_highlight(colors, in_use), 1u);
    // A configured VS Code theme wins over the built-in name; it matches by path.
    in_use.color_theme = source("/x/one.json", "renamed");
    EXPECT_EQ(initial_highlight(colors, in_use), 3u);
    EXPECT_FALSE(is_current(colors[1], in_use));
    // Nothing in use: the first row.
    in_use.color_theme = source("/x/unknown.json", std::nullopt);
    EXPECT_EQ(initial_highlight(colors, in_use), 0u);
    EXPECT_FALSE(is_current(colors.back(), in_use));

    // Icon themes match on folder and id; the same id from another folder is not current.
    auto icons = file_icon_theme_entries({ { "/e/a", "seti", "A" }, { "/e/b", "seti", "B" } });
    AppearanceInUse icon_use;
    EXPECT_EQ(initial_highlight(icons, icon_use), 0u);
    icon_use.icon_folder = "/e/b";
    icon_use.icon_id = "seti";
    EXPECT_EQ(initial_highlight(icons, icon_use), 2u);
    EXPECT_FALSE(is_current(icons[1], icon_use));
    EXPECT_FALSE(is_current(icons[0], icon_use));
}

TEST(AppearancePicker, InterfaceFontRowsLabelTheSystemAndMonospaceEntries)
{
    auto fonts = interface_font_picker_entries({ "Zeta Sans", ".Hidden", "alpha", "DejaVu Sans Mono", "CODICON" });
    EXPECT_EQ(labels(fonts), (std::vector<std::string> { "System Default", "Monospace (DejaVu Sans Mono)", "alpha",
                                                         "Zeta Sans" }));
    AppearanceInUse in_use;
    EXPECT_EQ(initial_highlight(fonts, in_use), 0u);
    in_use.ui_font_family = "Zeta Sans";
    EXPECT_EQ(initial_highlight(fonts, in_use), 3u);
}

} // namespace
} // namespace app::themes
