// The dispatcher over a window made of real folder listings: the overlay gate, listing
// panels before availability, cursor and marking commands, history, and entry points.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/commands/close_guard.hpp"
#include "app/commands/dispatcher.hpp"

namespace {

using namespace app::commands;
using app::panels::FolderEntry;
using app::panels::FolderView;
using app::panels::LocationList;
using app::panels::PanelLocation;

// Builds `count` files below a parent row, so the result has count + 1 rows and file fN is at row
// N + 1.
std::shared_ptr<const std::vector<FolderEntry>> entries(const std::string& folder, int count)
{
    std::vector<FolderEntry> rows;
    FolderEntry parent { "..", PanelLocation::local("/") };
    parent.parent = true;
    rows.push_back(parent);
    for (int i = 0; i < count; ++i)
        rows.push_back(FolderEntry { "f" + std::to_string(i), PanelLocation::local(folder + "/f" + std::to_string(i)) });
    return std::make_shared<const std::vector<FolderEntry>>(std::move(rows));
}

// A window with one folder tab in the active pane.
class Window final : public CommandHost {
public:
    // The list starts with a single column at /a, whose rows have to be filled in here because the
    // snapshot dereferences `entries`. Rows 0 to 5 are the parent and f0 to f4.
    Window() : list(LocationList::single(PanelLocation::local("/a"), 1, 1))
    {
        list.columns[0].entries = entries("/a", 5);
    }
    OverlayState overlay() const override { return overlay_state; }
    // Derives the state afresh from the list on each call, so a test can move the cursor, change
    // the history or flip a field between two commands and the next availability check sees it.
    CommandStateSnapshot snapshot() const override
    {
        CommandStateSnapshot s;
        const FolderView& view = list.columns[list.current];
        // Setting `panel` does two things: it hands the dispatcher a listing panel and makes the
        // active tab report itself as Processes.
        s.active_tab = panel ? TabKind::Processes : TabKind::Folder;
        s.active_pane_tabs = 1;
        s.location = location;
        s.archive_writable = archive_writable;
        s.location_has_parent = true;
        s.has_current_entry = view.cursor < view.entries->size();
        s.current_is_parent = s.has_current_entry && (*view.entries)[view.cursor].parent;
        // The first row is the parent in the listings built by entries(), so more than one row
        // means there is at least one file.
        s.has_entries_besides_parent = view.entries->size() > 1;
        s.back_history = !list.back.empty();
        s.forward_history = !list.forward.empty();
        s.keystroke_overlay_on = keystrokes.on;
        return s;
    }
    // The pointer leads into `columns`. navigate_columns replaces that vector's contents, so a
    // pointer or reference taken earlier must not be used after a navigation.
    FolderView* active_folder_view() override { return &list.columns[list.current]; }
    LocationList* active_location_list() override { return &list; }
    PageGeometry page_geometry() const override { return { 10, 1, presentation }; }
    RangedMarking& ranged_marking() override { return marking; }
    ListingPanelCursor* active_listing_panel() override { return panel; }
    // Acts as a load that finishes at once: all columns give way to one column at the target with
    // a parent and two files. It leaves `back` and `forward` alone, so changes to the history in
    // the tests come from the code that calls it.
    void navigate_columns(LocationList& l, const PanelLocation& to) override
    {
        l.columns = { FolderView { to } };
        l.columns[0].entries = entries(to.to_display_string(), 2);
        l.current = 0;
    }
    KeystrokeOverlay& keystroke_overlay() override { return keystrokes; }
    void set_status(std::string text) override { status = std::move(text); }
    // Title and message are joined with ": " so that a test can compare the whole notice as one
    // string.
    void show_notice(std::string title, std::string message) override { notices.push_back(title + ": " + message); }
    void redraw() override { ++redraws; }
    void refresh_columns() override { ++column_refreshes; }
    void columns_moved() override { ++column_moves; }

    LocationList list;
    // Passed on through page_geometry(). Details is the default; the column test switches to
    // Columns, where left and right step between folders.
    Presentation presentation { Presentation::Details };
    int column_refreshes { 0 };
    int column_moves { 0 };
    OverlayState overlay_state;
    RangedMarking marking;
    KeystrokeOverlay keystrokes;
    // Not owned. Null means that a folder tab is active; a test that sets it must keep the panel
    // alive while it dispatches commands.
    ListingPanelCursor* panel { nullptr };
    LocationKind location { LocationKind::Local };
    bool archive_writable { false };
    std::string status;
    std::vector<std::string> notices;
    int redraws { 0 };
};

class Processes final : public ListingPanelCursor {
public:
    std::size_t row_count() const override { return rows; }
    std::size_t cursor() const override { return at; }
    // `extended` stays true once any move has asked to extend, so checking it at the end covers
    // the moves made before.
    void move_to(std::size_t row, bool extend) override
    {
        at = row;
        extended = extended || extend;
    }
    void toggle_current() override { ++toggles; }
    void select_all() override { ++selects; }
    // The tests below expect this answer to rule out extending, toggling and selecting all,
    // because the Processes list has no selection.
    bool is_processes() const override { return true; }
    std::size_t rows { 5 };
    std::size_t at { 0 };
    bool extended { false };
    int toggles { 0 };
    int selects { 0 };
};

TEST(Dispatcher, LeftAndRightStepBetweenTheFolderColumns)
{
    Window w;
    w.presentation = Presentation::Columns;
    // The folder f1 is already open as the second column, while the first column is still the
    // current one. Stepping right therefore has somewhere to go.
    FolderView second { PanelLocation::local("/a/f1"), 2 };
    second.entries = entries("/a/f1", 1);
    w.list.columns.push_back(second);
    EntryPoints none;
    struct Step {
        const char* id;
        std::size_t current;
        int refreshes, moves;
    } steps[] = {
        { "right", 1, 1, 1 }, // Right opens the folder under the cursor first
        { "right", 1, 2, 1 }, // the last column stays
        { "mark-right", 1, 2, 1 }, // marking across columns does nothing
        { "left", 0, 2, 2 },
        { "left", 0, 2, 2 },
        { "down", 0, 3, 2 }, // a cursor step lets the next column follow
    };
    // The counters add up over the whole table, so the steps depend on their order. The second
    // right leaves the move count at 1 but still asks for a refresh, from 1 to 2. The second left,
    // already at the first column, changes neither.
    for (const Step& step : steps) {
        dispatch_command(w, none, step.id);
        EXPECT_EQ(w.list.current, step.current) << step.id;
        EXPECT_EQ(w.column_refreshes, step.refreshes) << step.id;
        EXPECT_EQ(w.column_moves, step.moves) << step.id;
    }
    EXPECT_EQ(w.list.columns[0].cursor, 1u);
    // Only the first right and the first left changed the current column, which gives the two
    // history entries.
    EXPECT_EQ(w.list.back.size(), 2u) << "each step between columns is a navigation";
}

TEST(Dispatcher, TheOverlayGateLetsOnlyAFewIdsThrough)
{
    struct Case {
        const char* what;
        OverlayState overlay;
        const char* id;
        bool runs;
    };
    const OverlayState palette_open { .modal_open = true };
    const OverlayState prompt { .prompt_queued = true };
    const OverlayState operation { .operation_or_save_running = true };
    // A panel menu counts as an open modal as well, so both flags are set. The second flag alone
    // tells it apart from the palette, over which the panel menu key is refused.
    const OverlayState panel_menu { .modal_open = true, .panel_menu_open = true };
    const Case cases[] = {
        { "palette over the palette", palette_open, "palette", true },
        { "escape over the palette", palette_open, "escape", true },
        { "copy over the palette", palette_open, "copy", false },
        { "palette over a prompt", prompt, "palette", false },
        { "quit over a prompt", prompt, "quit", true },
        { "copy while an operation runs", operation, "copy", false },
        { "palette while an operation runs", operation, "palette", false },
        { "escape while an operation runs", operation, "escape", true },
        { "panel menu key over the panel menu", panel_menu, "right-panel-menu", true },
        { "panel menu key over another modal", palette_open, "left-panel-menu", false },
        { "copy without an overlay", {}, "copy", true },
    };
    // Each case gets its own window and entry points, so nothing that ran before can affect the
    // result.
    for (const Case& c : cases) {
        Window window;
        // Row 1 is f0. The copy cases need a real entry under the cursor rather than "..", so that
        // the overlay alone decides whether they run.
        window.list.columns[0].cursor = 1;
        window.overlay_state = c.overlay;
        EntryPoints entries;
        bool ran = false;
        // The entry point is registered under the tested id, so `ran` becomes true only when the
        // dispatcher lets that command through.
        entries.set(c.id, [&](CommandHost&) { ran = true; });
        dispatch_command(window, entries, c.id);
        EXPECT_EQ(ran, c.runs) << c.what;
    }
}

TEST(Dispatcher, CursorAndMarkingCommandsReachTheActiveListing)
{
    Window window;
    EntryPoints entries;
    // The plain step goes from the parent to f0 on row 1. The two marking steps mark f0 and f1 and
    // leave the cursor on row 3, so mark-next marks f2 and stops on row 4, which is f3.
    for (const char* id : { "down", "mark-down", "mark-down" })
        dispatch_command(window, entries, id);
    EXPECT_EQ(window.marking.mode, MarkMode::Mark);
    dispatch_command(window, entries, "mark-next");
    EXPECT_EQ(window.marking.mode, MarkMode::None); // not a ranged movement: the range ends
    // The reference stays valid for the rest of the test because none of the commands below
    // navigates and replaces the columns.
    const FolderView& view = window.list.columns[0];
    EXPECT_EQ(view.cursor, 4u);
    EXPECT_EQ(view.marked, (std::set<std::string> { "f0", "f1", "f2" }));
    dispatch_command(window, entries, "mark-up"); // decided afresh from the unmarked f3
    EXPECT_EQ(window.marking.mode, MarkMode::Mark);
    // An enabled command without an entry point produces a notice, which would upset the check for
    // empty notices further down. The empty function prevents that.
    entries.set("refresh", [](CommandHost&) {});
    dispatch_command(window, entries, "refresh");
    EXPECT_EQ(window.marking.mode, MarkMode::None); // commands of other folders end it too
    dispatch_command(window, entries, "select-all");
    EXPECT_EQ(view.marked.size(), 5u);
    dispatch_command(window, entries, "end-of-nothing");
    EXPECT_TRUE(window.notices.empty()); // unknown ids are ignored silently
    // No entry point is registered for this id: the dispatcher switches the overlay itself through
    // the host and asks for a redraw.
    dispatch_command(window, entries, "toggle-keystrokes");
    EXPECT_TRUE(window.keystrokes.on);
    EXPECT_GT(window.redraws, 0);
}

TEST(Dispatcher, DisabledCommandsAreIgnoredAndMissingEntryPointsSayNotAvailable)
{
    Window window;
    EntryPoints entries;
    // The snapshot reports no back history because `back` is empty. A disabled command stops
    // there, before the dispatcher looks for an entry point, so no notice appears.
    dispatch_command(window, entries, "navigate-back"); // no history: disabled
    EXPECT_TRUE(window.notices.empty());
    dispatch_command(window, entries, "next-tab"); // one tab
    EXPECT_TRUE(window.notices.empty());
    // Row 2 is f1, which makes copy available. What is missing is only the entry point, and that
    // is the case which the user is told about.
    window.list.columns[0].cursor = 2;
    dispatch_command(window, entries, "copy");
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0], "Not Available Yet: Copy to Opposite Panel is not available yet.");
    std::string ran;
    entries.set("copy", [&](CommandHost&) { ran = "copy"; });
    dispatch_command(window, entries, "copy");
    EXPECT_EQ(ran, "copy");
    // Extension ids go to the runner only when the availability check knows them.
    std::string extension;
    // A runner is present here, so the empty string shows that the unknown id was stopped before
    // reaching it, not that there was nothing to call.
    entries.run_extension = [&](CommandHost&, std::string_view id) { extension = id; };
    dispatch_command(window, entries, "vscode:unknown");
    EXPECT_EQ(extension, "");
}

// F4 inside an archive that cannot be rewritten does not edit, and says so instead of
// staying silent; in a writable one it edits.
TEST(Dispatcher, EditingInsideAReadOnlyArchiveSaysWhyNot)
{
    Window window;
    window.location = LocationKind::Archive;
    window.list.columns[0].cursor = 2;
    std::string ran;
    EntryPoints entries;
    // The entry point exists from the start. That `ran` stays empty at first is therefore due to
    // the archive check, not to a missing function.
    entries.set("edit", [&](CommandHost&) { ran = "edit"; });
    dispatch_command(window, entries, "edit");
    EXPECT_EQ(ran, "");
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0], "Could Not Open File: " + std::string(read_only_archive_edit));
    // Changing the field is enough, as the next command takes a new snapshot. Editing then runs
    // and the notice count stays at 1.
    window.archive_writable = true;
    dispatch_command(window, entries, "edit");
    EXPECT_EQ(ran, "edit");
    EXPECT_EQ(window.notices.size(), 1u);
    // On the parent entry there is nothing to edit, and nothing to say.
    window.archive_writable = false;
    // The archive is read-only again, yet the parent row adds no notice: the reason about the
    // archive is given only for an entry that could be edited.
    window.list.columns[0].cursor = 0;
    dispatch_command(window, entries, "edit");
    EXPECT_EQ(window.notices.size(), 1u);
}

TEST(Dispatcher, HistoryStepsGoBackAndForward)
{
    Window window;
    EntryPoints entries;
    // Recording must come before the columns are replaced. It is given only the destination, so it
    // has to take the place being left, /a, from the list itself.
    app::panels::location_list_record_navigation(window.list, PanelLocation::local("/b"));
    window.navigate_columns(window.list, PanelLocation::local("/b"));
    // Going back puts /a in the column and moves /b to `forward`. That makes forward_history true
    // in the next snapshot, without which the following command would be disabled.
    dispatch_command(window, entries, "navigate-back");
    EXPECT_EQ(window.list.columns[0].location, PanelLocation::local("/a"));
    EXPECT_EQ(window.list.forward.size(), 1u);
    dispatch_command(window, entries, "navigate-forward");
    EXPECT_EQ(window.list.columns[0].location, PanelLocation::local("/b"));
}

TEST(Dispatcher, ListingPanelsMoveBeforeTheAvailabilityCheck)
{
    Window window;
    Processes processes;
    window.panel = &processes;
    EntryPoints entries;
    // The fixed page is ten rows, so from row 0 of 5 the target is held at row 4. The marking step
    // after it still moves up to row 3, but without extending.
    dispatch_command(window, entries, "page-down");
    EXPECT_EQ(processes.at, 4u);
    dispatch_command(window, entries, "mark-up");
    EXPECT_EQ(processes.at, 3u);
    EXPECT_FALSE(processes.extended); // the Processes list has no selection
    dispatch_command(window, entries, "mark");
    EXPECT_EQ(processes.toggles, 0);
    // select-all goes on to the general commands on the Processes list, where it is disabled.
    bool general = false;
    // The entry point is registered so that `general` staying false means the command was
    // disabled, not that it had nowhere to go.
    entries.set("select-all", [&](CommandHost&) { general = true; });
    dispatch_command(window, entries, "select-all");
    EXPECT_EQ(processes.selects, 0);
    EXPECT_FALSE(general);
}

TEST(CloseGuard, RefusesAsksOrCloses)
{
    struct Case {
        const char* what;
        CloseFacts facts;
        CloseDecision::Kind kind;
        std::string_view text;
    };
    using K = CloseDecision::Kind;
    // The first row sets two facts to show which one wins: a queued prompt means doing nothing,
    // even with unsaved changes. Under the default hot exit setting, drafts are kept only when the
    // last window closes, so the same dirty draft asks while another window is open and closes
    // quietly otherwise. The question that mentions drafts is used when drafts are kept but
    // something else would be lost.
    const Case cases[] = {
        { "a queued prompt", { .prompt_queued = true, .other_unsaved_changes = true }, K::Nothing, "" },
        { "a conflict dialog", { .blocking_modal = true }, K::Refuse, pending_prompt_refusal },
        { "an installation", { .extension_install_running = true }, K::Refuse, extension_install_refusal },
        { "a save", { .save_in_flight = true }, K::Refuse, pending_save_refusal },
        { "hot exit off with a dirty draft", { .hot_exit = "off", .dirty_text_drafts = true }, K::Ask, close_question },
        { "on exit, another window, dirty draft", { .other_windows_open = true, .dirty_text_drafts = true }, K::Ask, close_question },
        { "on exit, last window, dirty draft", { .dirty_text_drafts = true }, K::Close, "" },
        { "on exit, last window, other changes", { .other_unsaved_changes = true }, K::Ask, close_question_with_drafts },
        { "window close keeps drafts", { .hot_exit = "onExitAndWindowClose", .other_windows_open = true, .operation_running = true },
          K::Ask, close_question_with_drafts },
        { "nothing to lose", {}, K::Close, "" },
    };
    for (const Case& c : cases) {
        auto decision = decide_close(c.facts);
        EXPECT_EQ(decision.kind, c.kind) << c.what;
        EXPECT_EQ(decision.text, c.text) << c.what;
    }
}

TEST(Escape, ClosesTheTopMostThing)
{
    // Where two facts are set, the expected step shows the order. Path completion goes before an
    // overlay, an overlay before a hover popup, and a running folder size before closing a tab.
    // With nothing set, Escape falls through to clearing the selection.
    EXPECT_EQ(escape_step({ .overlay_showing = true, .hover_popup_shown = true }), EscapeStep::DismissOverlay);
    EXPECT_EQ(escape_step({ .hover_popup_shown = true }), EscapeStep::CloseHoverPopup);
    EXPECT_EQ(escape_step({ .path_completion_open = true, .overlay_showing = true }), EscapeStep::ResetPathCompletion);
    EXPECT_EQ(escape_step({ .current_entry_is_sizing_folder = true, .active_tab_has_opener = true }), EscapeStep::CancelFolderSize);
    EXPECT_EQ(escape_step({ .opposite_preview_opened_from_active = true }), EscapeStep::CloseOppositePreview);
    EXPECT_EQ(escape_step({ .active_tab_is_plain_text_document = true }), EscapeStep::CloseTab);
    EXPECT_EQ(escape_step({}), EscapeStep::ClearSelection);
}

TEST(About, NamesTheBuildTheSystemAndTheProcessor)
{
    std::string detail = about_detail();
#ifdef NDEBUG
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The expected word follows this test's own NDEBUG, so the code under test has to be built
    // with the same setting.
    EXPECT_EQ(detail.rfind("Release build · ", 0), 0u);
#else
    EXPECT_EQ(detail.rfind("Debug build · ", 0), 0u);
#endif
    EXPECT_NE(detail.find(" · linux · "), std::string::npos);
#if defined(__x86_64__)
    EXPECT_TRUE(detail.ends_with("x86_64"));
#endif
    EXPECT_EQ(about_message("1.2.0"), "Ostrel 1.2.0");
}

} // namespace
