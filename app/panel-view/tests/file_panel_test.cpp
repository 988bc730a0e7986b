// The file panel view's texts.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/panel-view/file_panel.hpp"
#include "app/themes/builtin_themes.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"

namespace {

using namespace app::panel_view;
namespace panels = app::panels;
namespace state = app::state;

// A plain file below /tmp; tests turn it into a folder or a link by setting the flag afterwards.
panels::FolderEntry file(std::string name, std::uint64_t size)
{
    panels::FolderEntry entry { name, panels::PanelLocation::local("/tmp/" + name) };
    entry.size = size;
    return entry;
}

// The parent entry and the folder count neither as files nor towards the size: 1000 + 2000 = 3000
// bytes, and 3000 / 1024 is 2.9 K. The folder's 4096 would show up in the sum if it were added.
TEST(FilePanelTexts, SummaryCountsFilesAndMarks)
{
    panels::FolderView view { panels::PanelLocation::local("/tmp"), 1 };
    auto parent = panels::parent_entry(panels::PanelLocation::local("/"));
    auto folder = file("sub", 4096);
    folder.directory = true;
    view.entries = std::make_shared<const std::vector<panels::FolderEntry>>(
        std::vector { parent, folder, file("a", 1000), file("b", 2000) });
    EXPECT_EQ(summary_text(view), "2 files, 2.9 K");
    // Marks are held by name, and any mark replaces the file count with the marked one. 1000 is
    // below 1024 and so is printed without a unit.
    view.marked = { "a" };
    EXPECT_EQ(summary_text(view), "1 marked · 1000");
    view.marked = { "a", "b" };
    EXPECT_EQ(summary_text(view), "2 marked · 2.9 K");
    view.marked.clear();
    EXPECT_EQ(summary_text(view), "2 files, 2.9 K");
    // Loading wins over the totals even though the entries are still there.
    view.loading = true;
    EXPECT_EQ(summary_text(view), "Loading…");
    view.loading = false;
    // A single file takes the singular word.
    view.entries = std::make_shared<const std::vector<panels::FolderEntry>>(std::vector { parent, file("a", 1000) });
    EXPECT_EQ(summary_text(view), "1 file, 1000");
}

// The arrow follows the sort key: name and extension point up, size and modification date point
// down. The last two cases check that a column the folder is not sorted by keeps its bare label.
TEST(FilePanelTexts, DetailsHeaderMarksTheSortedColumn)
{
    using panels::SortKey;
    struct Case {
        SortKey column, sorted_by;
        const char* label;
    } cases[] = { { SortKey::Name, SortKey::Name, "Name ↑" }, { SortKey::Size, SortKey::Size, "Size ↓" },
        { SortKey::Modified, SortKey::Modified, "Modified ↓" }, { SortKey::Extension, SortKey::Extension, "Kind ↑" },
        { SortKey::Name, SortKey::Size, "Name" }, { SortKey::Size, SortKey::Name, "Size" } };
    for (const Case& c : cases) {
        // The extension column's header reads "Kind", so the label cannot be derived from the
        // key's name.
        std::string base = c.column == SortKey::Name ? "Name"
            : c.column == SortKey::Size                ? "Size"
            : c.column == SortKey::Modified            ? "Modified"
                                                       : "Kind";
        EXPECT_EQ(details_header_label(base, c.column, c.sorted_by), c.label);
    }
}

TEST(FilePanelTexts, FocusedEntryTexts)
{
    auto parent = panels::parent_entry(panels::PanelLocation::local("/"));
    EXPECT_EQ(focused_size_text(parent, std::nullopt), "Up");
    // 1536 / 1024 = 1.5.
    EXPECT_EQ(focused_size_text(file("a", 1536), std::nullopt), "1.5 K");
    auto folder = file("sub", 0);
    folder.directory = true;
    // A folder shows the placeholder until a computed size is passed in; that text is then shown
    // as it is, with its "~".
    EXPECT_EQ(focused_size_text(folder, std::nullopt), "<DIR>");
    EXPECT_EQ(focused_size_text(folder, std::string("~3.0 M")), "~3.0 M");
    // U+202E reverses the direction of the text after it. The status bar spells out its code point
    // and adds the reason after the name.
    EXPECT_EQ(status_name_text(file("a\u202Eb", 1)),
        "⚠ a⟨U+202E⟩b — Name contains characters that reverse the displayed text");
    // The tab is replaced by U+2409, the visible symbol for it, so the name stays on one line with
    // no gap.
    EXPECT_EQ(entry_display_name(file("tab\tname", 1)), "tab\u2409name");
    auto link = file("l", 1);
    link.link = true;
    EXPECT_EQ(entry_display_name(link), "l ↗");
    auto described = file("x.txt", 12);
    // The leading 0100000 is the file type of a regular file; only the permission bits 644 may
    // appear in the description.
    described.mode = 0100644;
    // Only the start and the end are compared, since the date stands between them.
    EXPECT_TRUE(entry_description(described).starts_with("TXT; 12 bytes; "));
    EXPECT_TRUE(entry_description(described).ends_with("; mode 644"));
}

} // namespace

#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/init.hpp"

namespace {

// Draws the tooltip as a window's root element, so the check is made on the text that reaches the
// screen and not on a helper's result.
TEST(FilePanelTexts, TooltipsPassThroughTheDisplaySanitiser)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { ui_components::init(app); });
    auto window = cx.open_window([](gui::Window& w, gui::App& app) { return safe_tooltip("evil\u202Etxt.exe")(w, app); });
    window.draw();
    // The loop alone would pass if nothing were drawn; this flag makes sure the spelled-out name
    // was really there.
    bool shown = false;
    for (const auto& element : window.elements()) {
        EXPECT_EQ(element.text.find("\u202E"), std::string::npos);
        shown = shown || element.text.find("evil⟨U+202E⟩txt.exe") != std::string::npos;
    }
    EXPECT_TRUE(shown);
}

} // namespace

namespace {

// A folder tab of `count` files drawn on its own, as a pane would.
struct PanelHarness {
    // The props point at this member, so the list must live as long as the view that renders it.
    panels::LocationList list;
    state::PageGeometry geometry;
    gui::AnyElement render(gui::Window& window, gui::Context<PanelHarness>& cx)
    {
        // No kept rows and no handlers are set, so entries are drawn inline and clicks lead
        // nowhere.
        FilePanelProps props;
        props.list = &list;
        props.geometry = geometry;
        props.active = true;
        return render_file_panel(props, {}, gui::AnyElement(gui::div()), window, cx.app());
    }
};

// There is no parent entry, so the file "f3" has index 3. The tests rely on this when they mark by
// name and then look up elements by index.
panels::LocationList files(std::size_t count)
{
    auto list = panels::LocationList::single(panels::PanelLocation::local("/tmp"), 1, 1);
    std::vector<panels::FolderEntry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back(file("f" + std::to_string(i), 10));
    list.columns[0].entries = std::make_shared<const std::vector<panels::FolderEntry>>(std::move(entries));
    return list;
}

TEST(FilePanelView, ARunOfMarkedRowsIsOneBlockRoundedAtItsEndsAndAtColumnBreaks)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { ui_components::init(app); });
    // Four rows in two columns make a page of eight, fewer than the ten files.
    PanelHarness harness { files(10), { 4, 2, 26, state::Presentation::Brief } };
    // Entry 9 lies past the page, so no marked row under test is also the cursor row.
    harness.list.columns[0].cursor = 9;
    // Rows 2..5 marked: 2 and 3 end the first list column (4 rows), 4 and 5 start the next.
    harness.list.columns[0].marked = { "f2", "f3", "f4", "f5" };
    // The entity gets a copy of the harness, so marks and cursor must be set before this point.
    auto window = cx.open_window([&](gui::Window&, gui::App& app) {
        return app.new_entity<PanelHarness>([&](auto&) { return harness; });
    });
    window.draw();
    struct Case {
        std::size_t index;
        bool top;
        bool bottom;
    };
    // Row 3 is rounded at the bottom although row 4 is marked too, because row 4 is drawn at the
    // top of the next column.
    const Case cases[] = { { 2, true, false }, { 3, false, true }, { 4, true, false }, { 5, false, true } };
    for (const Case& c : cases) {
        const auto& radii = window.find("file-0-1-" + std::to_string(c.index)).style.corner_radii;
        // Compares two truth values, so a corner that is rounded where it should not be fails as
        // well.
        EXPECT_EQ(radii.top_left == gui::Length(gui::px(4)), c.top) << c.index;
        EXPECT_EQ(radii.bottom_left == gui::Length(gui::px(4)), c.bottom) << c.index;
    }
    // Only the page is built: 8 entries of 10.
    EXPECT_TRUE(window.try_find("file-0-1-7"));
    EXPECT_FALSE(window.try_find("file-0-1-8"));
}

TEST(FilePanelView, MarkedNeighboursInAnIconGridRowShareOneHighlight)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { ui_components::init(app); });
    // Two grid rows of four items.
    PanelHarness harness { files(10), { 2, 4, 112, state::Presentation::Icons } };
    harness.list.columns[0].cursor = 9;
    // Items 1..4 of a grid of four: 1..3 end the first grid row, 4 starts the second.
    harness.list.columns[0].marked = { "f1", "f2", "f3", "f4" };
    auto window = cx.open_window([&](gui::Window&, gui::App& app) {
        return app.new_entity<PanelHarness>([&](auto&) { return harness; });
    });
    // The size is set before drawing because the last checks compare the cells' laid-out
    // positions.
    window.simulate_resize({ gui::px(800), gui::px(600) });
    window.draw();
    auto cell = [&](std::size_t i) { return window.find("file-0-1-" + std::to_string(i)); };
    struct Case {
        std::size_t index;
        bool left;
        bool right;
    };
    // Item 4 is rounded on both sides: its marked neighbour 3 is in the row above, and item 5 is
    // not marked.
    const Case cases[] = { { 1, true, false }, { 2, false, false }, { 3, false, true }, { 4, true, true } };
    for (const Case& c : cases) {
        // One corner stands for each side: top left for the left one, bottom right for the right
        // one.
        const auto& radii = cell(c.index).style.corner_radii;
        EXPECT_EQ(radii.top_left == gui::Length(gui::px(4)), c.left) << c.index;
        EXPECT_EQ(radii.bottom_right == gui::Length(gui::px(4)), c.right) << c.index;
    }
    EXPECT_FLOAT_EQ(cell(1).bounds.right().value, cell(2).bounds.left().value) << "joined cells touch";
    EXPECT_LT(cell(0).bounds.right().value, cell(1).bounds.left().value) << "an unmarked neighbour keeps its gap";
}

} // namespace

namespace {

// The WCAG contrast ratio, lighter over darker, so the order of the arguments does not matter. It
// runs from 1 for equal colours to 1.05 / 0.05 = 21 for white on black.
float contrast(gui::Hsla a, gui::Hsla b)
{
    float la = app::themes::relative_luminance(a), lb = app::themes::relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// In the first case marked and cursor colours are only about 1.4:1 apart, so another fill must be
// chosen. In the light case `text` and `primary` are also within about 1.3:1 of the marked colour,
// which leaves `primary_text` as the only other given colour that reaches 3:1.
TEST(FilePanelColors, TheCursorStandsApartOnMarkedRows)
{
    const gui::Hsla text = gui::rgb(0xcdd6f4), primary = gui::rgb(0x89b4fa), primary_text = gui::rgb(0x1e1e2e);
    struct Case {
        const char* what;
        gui::Hsla marked, cursor;
        bool keeps_cursor;
    } cases[] = {
        { "dark: a cursor nearly the marked colour", gui::rgb(0x45475a), gui::rgb(0x585b70), false },
        { "dark: a cursor already apart", gui::rgb(0x313244), gui::rgb(0xb4befe), true },
        { "light: a cursor nearly the marked colour", gui::rgb(0xbcc0cc), gui::rgb(0xccd0da), false },
    };
    for (const Case& c : cases) {
        auto chosen = cursor_on_marked(c.marked, c.cursor, text, primary, primary_text);
        EXPECT_GE(contrast(chosen.fill, c.marked), 3.0f) << c.what;
        EXPECT_EQ(chosen.fill == c.cursor, c.keeps_cursor) << c.what;
        if (!c.keeps_cursor) { // a kept cursor keeps the theme's own text
            EXPECT_GE(contrast(chosen.text, chosen.fill), 3.0f) << c.what;
        }
    }
}

// Columns are 240 wide: three take 720, which is 220 past a viewport of 500. Two take 480 and fit,
// so the limit is 0 and not -20; no columns at all must give 0 too.
TEST(FilePanelColumns, TheStripScrollsAsFarAsItsColumnsPassTheViewport)
{
    struct Case {
        float viewport;
        std::uint64_t columns;
        float limit;
    };
    for (const Case& c : std::vector<Case> { { 500, 3, 220 }, { 500, 2, 0 }, { 500, 0, 0 }, { 240, 1, 0 }, { 100.5f, 1, 139.5f } })
        EXPECT_EQ(columns_max_scroll(c.viewport, c.columns), c.limit) << c.viewport << " px, " << c.columns << " columns";
}

TEST(FilePanelColumns, OnlySidewaysOrShiftedWheelMovementScrollsTheColumns)
{
    using gui::ScrollDelta;
    gui::Modifiers plain;
    gui::Modifiers shift;
    shift.shift = true;
    struct Case {
        ScrollDelta delta;
        gui::Modifiers modifiers;
        std::optional<float> amount;
    };
    // Amounts keep their sign, and sizes are compared without it, so -30 outweighs 10. A tie goes
    // to the entries. Two lines at 26 pixels a row give 52, and a zero movement gives nothing even
    // with Shift.
    const std::vector<Case> cases {
        { ScrollDelta::pixels(gui::px(0), gui::px(-40)), plain, std::nullopt }, // plain vertical: the entries'
        { ScrollDelta::pixels(gui::px(-30), gui::px(10)), plain, -30.0f },      // mostly sideways
        { ScrollDelta::pixels(gui::px(20), gui::px(20)), plain, std::nullopt }, // as much down as sideways
        { ScrollDelta::pixels(gui::px(0), gui::px(-40)), shift, -40.0f },       // Shift turns vertical sideways
        { ScrollDelta::pixels(gui::px(5), gui::px(-40)), shift, 5.0f },         // ... unless there is sideways movement
        { ScrollDelta::lines(0, 2), shift, 52.0f },                             // a line is one entry row
        { ScrollDelta::lines(-1, 0), plain, -26.0f },
        { ScrollDelta::pixels(gui::px(0), gui::px(0)), shift, std::nullopt },
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(columns_wheel_amount(cases[i].delta, cases[i].modifiers), cases[i].amount) << "case " << i;
}

} // namespace
