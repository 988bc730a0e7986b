// The file panel view's texts.
#include <gtest/gtest.h>

#include "app/panel-view/file_panel.hpp"

namespace {

using namespace app::panel_view;
namespace panels = app::panels;

panels::FolderEntry file(std::string name, std::uint64_t size)
{
    panels::FolderEntry entry { name, panels::PanelLocation::local("/tmp/" + name) };
    entry.size = size;
    return entry;
}

TEST(FilePanelTexts, SummaryCountsFilesAndMarks)
{
    panels::FolderView view { panels::PanelLocation::local("/tmp"), 1 };
    auto parent = panels::parent_entry(panels::PanelLocation::local("/"));
    auto folder = file("sub", 4096);
    folder.directory = true;
    view.entries = std::make_shared<const std::vector<panels::FolderEntry>>(
        std::vector { parent, folder, file("a", 1000), file("b", 2000) });
    EXPECT_EQ(summary_text(view), "2 files, 2.9 K");
    view.marked = { "a" };
    EXPECT_EQ(summary_text(view), "1 marked · 1000");
    view.marked = { "a", "b" };
    EXPECT_EQ(summary_text(view), "2 marked · 2.9 K");
    view.marked.clear();
    EXPECT_EQ(summary_text(view), "2 files, 2.9 K");
    view.loading = true;
    EXPECT_EQ(summary_text(view), "Loading…");
}

TEST(FilePanelTexts, FocusedEntryTexts)
{
    auto parent = panels::parent_entry(panels::PanelLocation::local("/"));
    EXPECT_EQ(focused_size_text(parent, std::nullopt), "Up");
    EXPECT_EQ(focused_size_text(file("a", 1536), std::nullopt), "1.5 K");
    auto folder = file("sub", 0);
    folder.directory = true;
    EXPECT_EQ(focused_size_text(folder, std::nullopt), "<DIR>");
    EXPECT_EQ(focused_size_text(folder, std::string("~3.0 M")), "~3.0 M");
    EXPECT_EQ(status_name_text(file("a\u202Eb", 1)),
        "⚠ a⟨U+202E⟩b — Name contains characters that reverse the displayed text");
    EXPECT_EQ(entry_display_name(file("tab\tname", 1)), "tab\u2409name");
    auto link = file("l", 1);
    link.link = true;
    EXPECT_EQ(entry_display_name(link), "l ↗");
    auto described = file("x.txt", 12);
    described.mode = 0100644;
    EXPECT_TRUE(entry_description(described).starts_with("TXT; 12 bytes; "));
    EXPECT_TRUE(entry_description(described).ends_with("; mode 644"));
}

} // namespace
