// Cursor movement, marking and ranged marking in folder listings and listing panels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/commands/cursor.hpp"

namespace {

using namespace app::commands;
using app::panels::FolderEntry;
using app::panels::FolderView;
using app::panels::PanelLocation;

// ".." and then `count` files f0, f1, … in /d.
FolderView listing(std::size_t count, bool with_parent = true)
{
    // With a parent row, ".." takes row 0 and f0 sits at row 1; without it, the row index equals
    // the file number, which is why some tests pass false.
    std::vector<FolderEntry> rows;
    if (with_parent) {
        FolderEntry parent { "..", PanelLocation::local("/") };
        parent.parent = true;
        rows.push_back(parent);
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "f" + std::to_string(i);
        rows.push_back(FolderEntry { name, PanelLocation::local("/d/" + name) });
    }
    FolderView view { PanelLocation::local("/d") };
    view.entries = std::make_shared<const std::vector<FolderEntry>>(std::move(rows));
    return view;
}

// Draws one character per row: '.' for the parent, 'x' for a marked entry, '-' for the rest. With
// f0 to f2 marked below a parent this gives ".xxx".
std::string marks(const FolderView& view)
{
    std::string out;
    for (const auto& entry : *view.entries)
        out += entry.parent ? '.' : is_marked(view, entry) ? 'x' : '-';
    return out;
}

// Feeds one command id through the same parse and move steps as a key press. The default list
// number 1 makes consecutive calls count as one listing, so the ranged mode in `marking` carries
// over between them.
void run(FolderView& view, const char* id, RangedMarking& marking, const PageGeometry& page = {}, std::uint64_t list = 1)
{
    auto command = parse_movement(id);
    // A failed ASSERT returns from this helper only, so it keeps the empty command from being
    // dereferenced below while the calling test goes on.
    ASSERT_TRUE(command) << id;
    move_cursor(view, list, *command, page, marking);
}

TEST(RangedMarking, ContinuesItsModeOverMarkMovementsOnOneListing)
{
    FolderView view = listing(5, false);
    RangedMarking marking;
    // A single step marks the row it leaves, not the one it reaches: from row 0 three steps mark
    // rows 0 to 2 and stop on row 3. The step up then marks row 3 and lands on row 2, which keeps
    // its mark.
    for (int i = 0; i < 3; ++i)
        run(view, "mark-down", marking);
    EXPECT_EQ(marks(view), "xxx--");
    EXPECT_EQ(view.cursor, 3u);
    run(view, "mark-up", marking);
    EXPECT_EQ(marks(view), "xxxx-");
    EXPECT_EQ(view.cursor, 2u);
    // A plain movement resets the mode: the next range decides again from its old row.
    run(view, "down", marking);
    // The cursor is back on row 3, which is marked, so the new range unmarks: row 3 loses its mark
    // on the way to row 4.
    run(view, "mark-down", marking);
    EXPECT_EQ(marks(view), "xxx--");
    // Another listing decides afresh too.
    marking.mode = MarkMode::Mark;
    view.cursor = 4;
    run(view, "mark-up", marking, {}, 2);
    EXPECT_EQ(marks(view), "xxx-x");
}

TEST(RangedMarking, NeverMarksTheParentAndSelectToLastIncludesBothEnds)
{
    FolderView view = listing(3);
    RangedMarking marking;
    // The range starts on the parent at row 0 and ends on row 3. The parent is skipped, but f2 is
    // marked although the cursor only lands there, unlike with a single step.
    run(view, "mark-last", marking);
    EXPECT_EQ(marks(view), ".xxx");
    EXPECT_EQ(view.cursor, 3u);
    run(view, "mark-first", marking);
    EXPECT_EQ(marks(view), ".xxx"); // the mode stays "mark"
    // Extend with left or right does nothing in Details and Columns.
    view.cursor = 1;
    PageGeometry details { 10, 1, Presentation::Details };
    run(view, "mark-right", marking, details);
    EXPECT_EQ(view.cursor, 1u);
}

TEST(CursorMovement, StepsByPresentation)
{
    struct Case {
        const char* id;
        Presentation presentation;
        std::size_t from;
        std::size_t to;
    };
    // 40 rows, a page of 5 rows by 3 columns.
    const Case cases[] = {
        { "down", Presentation::Details, 0, 1 },  { "up", Presentation::Details, 0, 0 },
        { "left", Presentation::Details, 7, 7 },  { "right", Presentation::Columns, 7, 7 },
        { "down", Presentation::LargeIcons, 4, 7 }, { "up", Presentation::LargeIcons, 2, 0 },
        { "right", Presentation::LargeIcons, 4, 5 }, { "left", Presentation::Brief, 12, 7 },
        { "right", Presentation::Brief, 12, 17 }, { "right", Presentation::Brief, 38, 39 },
        { "page-down", Presentation::Details, 0, 15 }, { "page-up", Presentation::Brief, 20, 5 },
        { "page-up", Presentation::Brief, 3, 0 }, { "last", Presentation::Details, 3, 39 },
        { "first", Presentation::LargeIcons, 30, 0 },
    };
    // Steps depend on the layout. Large icons run along lines of 3, so down goes from 4 to 7;
    // Brief fills columns of 5, so right goes from 12 to 17. A page is 5 * 3 = 15 rows. Results
    // are held within 0 and 39: right from 38 would be 43 and ends on 39.
    for (const Case& c : cases) {
        FolderView view = listing(40, false);
        view.cursor = c.from;
        RangedMarking marking;
        run(view, c.id, marking, PageGeometry { 5, 3, c.presentation });
        EXPECT_EQ(view.cursor, c.to) << c.id << " from " << c.from;
        EXPECT_EQ(view.cursor_name, "f" + std::to_string(c.to));
        // The cursor must be one of the 15 rows shown from `top`, also after jumps such as 3 to
        // 39.
        EXPECT_LE(view.top, view.cursor);
        EXPECT_LT(view.cursor, view.top + 15);
    }
}

TEST(CursorMovement, KeepsTheCursorInView)
{
    FolderView view = listing(100, false);
    RangedMarking marking;
    PageGeometry page { 10, 1, Presentation::Details };
    // Rows 0 to 9 were visible, so reaching row 10 scrolls by just one row. The last row, 99, then
    // needs top 90 to fill the page.
    run(view, "page-down", marking, page);
    EXPECT_EQ(view.cursor, 10u);
    EXPECT_EQ(view.top, 1u);
    run(view, "last", marking, page);
    EXPECT_EQ(view.top, 90u);
    run(view, "first", marking, page);
    EXPECT_EQ(view.top, 0u);
    // Large icons scroll by whole lines and never beyond the last full page.
    PageGeometry icons { 2, 4, Presentation::LargeIcons };
    run(view, "last", marking, icons);
    EXPECT_EQ(view.top, 92u);
    EXPECT_EQ(view.top % 4, 0u);
}

TEST(Marking, MarkMarkNextAndSelectAll)
{
    FolderView view = listing(3);
    EXPECT_FALSE(toggle_mark(view)); // the parent entry
    view.cursor = 1;
    EXPECT_TRUE(toggle_mark(view));
    EXPECT_EQ(marks(view), ".x--");
    EXPECT_TRUE(toggle_mark(view));
    EXPECT_EQ(marks(view), ".---");
    view.cursor = 3;
    EXPECT_TRUE(mark_next(view, {}));
    EXPECT_EQ(marks(view), ".--x");
    EXPECT_EQ(view.cursor, 3u); // the last row stays
    select_all(view);
    EXPECT_EQ(marks(view), ".xxx");
    // Marks are kept by name in a set, and the parent is not among them, so four rows give three
    // marks.
    EXPECT_EQ(view.marked.size(), 3u);
    EXPECT_TRUE(clear_marks(view));
    EXPECT_EQ(marks(view), ".---");
}

TEST(ListingPanelMovement, FixedPageAndClamping)
{
    // The arguments are the movement, the current row and the row count. The page is ten rows
    // whatever the panel's height: 12 goes back to 2, and 0 goes forward only to 4 in a list of
    // five.
    EXPECT_EQ(listing_panel_target(Movement::PageDown, 0, 5), 4u);
    EXPECT_EQ(listing_panel_target(Movement::PageUp, 12, 30), 2u);
    EXPECT_EQ(listing_panel_target(Movement::Up, 0, 5), 0u);
    EXPECT_EQ(listing_panel_target(Movement::Last, 0, 5), 4u);
    // No target at all comes back for an empty list or a sideways movement, whereas a step at the
    // edge still returns the row it stays on.
    EXPECT_EQ(listing_panel_target(Movement::Down, 0, 0), std::nullopt);
    EXPECT_EQ(listing_panel_target(Movement::Left, 3, 5), std::nullopt);
    EXPECT_EQ(parse_movement("mark-page-up")->movement, Movement::PageUp);
    EXPECT_TRUE(parse_movement("mark-page-up")->extend);
    // These ids share the "mark" beginning but are not movements, so the parser must leave them to
    // other handling.
    EXPECT_FALSE(parse_movement("mark"));
    EXPECT_FALSE(parse_movement("mark-next"));
}

} // namespace
