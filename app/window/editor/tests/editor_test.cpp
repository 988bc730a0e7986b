// Editor tabs in a window on the test platform, with real files in a temporary folder: F4
// opens the cursor file, dropped files are typed in as paths, two tabs of one document ask
// only when the last one closes (the pane that does not edit it shows a read-only copy), the external-change question leads to Save as, and a
// session's editor tabs are read again at start.
#include <gtest/gtest.h>

#include "app/state/cursor_store.hpp"

#include <algorithm>
#include <fstream>
#include <thread>

#include "app/archives/opened.hpp"
#include "app/commands/actions.hpp"
#include "app/commands/keybindings.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/host_saves.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/core/opening.hpp"
#include "app/window/operations/operations.hpp"
#include "app/window/panes/quick_view.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "app/panels/temporary.hpp"
#include "app/state/cursor_store.hpp"
#include "app/state/workspace.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "base/fs.hpp"
#include "archive/zip/zip_backend.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/input/completions.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"

namespace {

using namespace app::window;
namespace state = app::state;
namespace fs = std::filesystem;

// Each test builds one of these: a window of 1200 by 800 pixels on the test platform, with
// settings, state and files in a temporary folder of its own. Members are destroyed in reverse
// order, so the window and its handle go before the app context, and the folder on disk goes last.
// Tests drive it with keystrokes or with `with` and `with_window`, let background work land with
// `settle` or `wait_until`, and then look at the state through `read`.
struct EditorWindow {
    base::testing::TempDir dir;
    gui::TestAppContext cx;
    std::optional<state::WorkspaceHandle> workspace;
    std::optional<gui::WindowHandle> handle;
    std::optional<gui::TestWindow> window;
    // Initialised from `dir`, so it has to stay declared after it.
    fs::path folder = dir.path() / "work";

    // The left pane shows `folder` with its cursor on the first file; `right` is the right
    // pane's only tab.
    explicit EditorWindow(std::optional<state::SavedTab> right = std::nullopt)
        : EditorWindow(right ? std::vector<state::SavedTab> { *right } : std::vector<state::SavedTab> {})
    {
    }
    // The right pane's tabs are `right` (the folder tab when none).
    explicit EditorWindow(std::vector<state::SavedTab> right)
    {
        // Components, key bindings and actions are registered before the window opens; the tests'
        // simulated keys such as F4 or Ctrl+S reach their commands through them.
        cx.update([&](gui::App& app) {
            ui_components::init(app);
            for (auto& call : app::commands::key_binding_calls(dir.path() / "keybindings.json", stderr))
                app.bind_keys(std::move(call));
            app::commands::register_command_actions(app.action_registry());
        });
        fs::create_directories(folder);
        // The file's 13 bytes matter: tests compare this text, its hash and its listed size. It
        // has to exist before the window opens so that the first listing holds it.
        dir.write("work/main.rs", "fn main() {}\n");
        workspace = state::open_state_db(dir.path() / "settings.json");
        // The freshly opened state already holds at least one session, which serves as the
        // template here. It is copied, so setting the panes below changes only what is handed to
        // `open_window`.
        state::WindowSession session = workspace->borrow()->saved_sessions().begin()->second;
        state::DirectoryTab tab;
        tab.path = state::SavedLocation::local_path(folder.string());
        session.panes[0] = { { tab }, 0 };
        // Without tabs for the right pane both panes list the same folder, which the drag test and
        // the listing-size test depend on.
        if (!right.empty())
            session.panes[1] = { right, 0 };
        else
            session.panes[1] = { { tab }, 0 };
        handle = *cx.update([&](gui::App& app) { return open_window(*workspace, session, app); });
        window.emplace(cx, *handle);
        window->simulate_resize({ gui::px(1200), gui::px(800) });
        // The listings, and any editor tabs given for the right pane, are read in the background;
        // this gives them a first chance to arrive. Tests that need a restored document still wait
        // for it with `wait_until`.
        settle();
    }

    // The window's root is the generic `Root` component; the application's own view sits inside it
    // and has to be downcast. Every helper that reads or changes the window's state goes through
    // here.
    gui::Entity<Ostrel> ostrel()
    {
        auto root = handle->root<ui_base::root::Root>(cx.app());
        return *root->read(cx.app()).view().downcast<Ostrel>();
    }
    const Ostrel& read() { return ostrel().read(cx.app()); }
    // For changes that need no window. `with_window` is the counterpart for functions that also
    // take a `gui::Window`, such as answering a prompt or opening a file.
    template <typename F>
    auto with(F fn)
    {
        return ostrel().update(cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) { return fn(o, c); });
    }
    template <typename F>
    auto with_window(F fn)
    {
        // The window is updated on the outside and the entity on the inside, so `fn` gets both
        // along with a context that belongs to the entity.
        return window->update([&](gui::Window& w, gui::App& app) {
            return ostrel().update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { return fn(o, w, c); });
        });
    }
    // Lets background jobs (reads, writes) finish and their results land.
    void settle(int rounds = 20)
    {
        // The sleep is real time, which lets file work on other threads progress, and each pass
        // then runs whatever became ready. The 20 default rounds take at least 200 ms. The app's
        // test clock is a separate matter: tests that depend on timers move it with
        // `advance_clock`.
        for (int i = 0; i < rounds; ++i) {
            cx.run_until_parked();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Runs what arrived during the last sleep, which the loop itself no longer picks up.
        cx.run_until_parked();
    }
    template <typename P>
    bool wait_until(P done)
    {
        // Gives up after 300 rounds of at least 10 ms, so a condition that stays false costs about
        // three seconds or more. `done` is called many times, and once more for the result, so it
        // has to bear repetition.
        for (int i = 0; i < 300 && !done(); ++i)
            settle(1);
        return done();
    }
    const state::PaneTab* active_tab(std::size_t pane) { return read().panes.panes[pane].active_tab(); }
    const app::editor::EditorDocument* document(std::size_t pane)
    {
        // Null has several meanings: the pane has no active tab, the tab is no editor, or its
        // document is not in the window's collection. Tests wait for non-null after opening a file
        // and for null after closing one. The pointer leads into that collection, so ask again
        // after a step that may remove the document.
        const state::PaneTab* tab = active_tab(pane);
        return tab && tab->editor_id() ? read().editors.documents.find(*tab->editor_id()) : nullptr;
    }
    // Dereferences the document unchecked: wait until `document(pane)` is set before calling this.
    std::string text(std::size_t pane) { return document(pane)->view.read(cx.app()).text().to_string(); }
    void type(std::string_view text)
    {
        window->simulate_input(text);
        settle(2);
    }
    // F4 on the left pane's first file.
    void open_main()
    {
        // End moves to the last row, which is main.rs as long as it is the only file listed. Tests
        // that add files with later names therefore do so after this call, or move the cursor
        // themselves.
        window->simulate_keystrokes("end");
        window->simulate_keystrokes("f4");
        // ASSERT_TRUE returns from the function it stands in, so this helper has to return void,
        // and a failure here ends the helper, not the test that called it.
        ASSERT_TRUE(wait_until([&] { return document(0) != nullptr; }));
        // The drawn frame gives the new editor its place on screen, so that the input which
        // follows reaches it.
        window->draw();
    }
    std::string read_file(const fs::path& path) { return base::read_file(path).value(); }
};

// Follows one document through the ways text gets into it: typing, a drop from another program and
// a drag from the other panel. Each insertion goes to offset 0, so the newest text is the prefix
// that is checked next.
TEST(EditorTabs, F4OpensTheCursorFileAndDroppedFilesAreTypedInAsTheirPaths)
{
    EditorWindow f;
    f.open_main();
    EXPECT_EQ(f.text(0), "fn main() {}\n");
    EXPECT_EQ(f.document(0)->language, "rust");
    EXPECT_TRUE(f.active_tab(0)->opener.has_value()) << "the folder tab it was opened from";
    f.type("// ");
    EXPECT_EQ(f.text(0), "// fn main() {}\n") << "the editor has the keys, the caret at the top";

    // F4 again on the same file selects its tab instead of opening a second document.
    std::size_t documents = 0;
    // Tab 0 is the folder tab. It is selected and drawn so that F4 acts on the file list again,
    // where the cursor still stands on main.rs.
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) { o.select_tab(0, 0, c); });
    f.window->draw();
    f.window->draw();
    f.window->simulate_keystrokes("f4");
    f.settle();
    // Counts documents, not tabs: a second read of the same path would show up here as 2.
    for ([[maybe_unused]] const auto& entry : f.read().editors.documents)
        ++documents;
    EXPECT_EQ(documents, 1u);
    ASSERT_NE(f.document(0), nullptr);

    // Two files from another program dropped at the start of the text.
    // Where the text begins, as the editor drew it.
    auto start = f.document(0)->view.read(f.cx.app()).bounds_for_range(::text::ByteCount(0), ::text::ByteCount(0));
    ASSERT_TRUE(start);
    // One pixel right and four down from the corner of the first character lies inside its cell,
    // nearer to its left edge, so the drop resolves to offset 0.
    gui::Point<gui::Pixels> at { start->origin.x + gui::px(1), start->origin.y + gui::px(4) };
    // The second name ends in the lone byte E9, which is no complete UTF-8 sequence. POSIX file
    // names may hold such bytes, but the editor's text may not.
    std::vector<fs::path> paths { "/data/a b.txt", fs::path(std::string("/data/caf\xe9")) };
    // The paths come with the Entered event only; the Dropped event has an empty list, so the
    // window has to remember what entered.
    f.window->simulate_event(gui::FileDropEvent { gui::FileDropEvent::Phase::Entered, at, paths, {} });
    f.window->simulate_event(gui::FileDropEvent { gui::FileDropEvent::Phase::Dropped, at, {}, {} });
    f.settle(2);
    // The 29 bytes are 13 for the first path, 1 for the line break, 9 for "/data/caf", 3 for the
    // replacement character U+FFFD, and 3 for the "// " typed earlier.
    EXPECT_EQ(f.text(0).substr(0, 29), "/data/a b.txt\n/data/caf\xef\xbf\xbd// ")
        << "one path a line, bytes that are no UTF-8 replaced";
    EXPECT_TRUE(app::editor::has_unsaved_changes(*f.document(0), f.cx.app()));

    // An entry dragged from the other panel is typed in as its path too.
    const auto& right = app::panels::location_list_current(*f.read().panes.panes[1].active_tab()->folder_list());
    // A row's id is made of the pane index, the listing's view id and the row index. Row 1 of the
    // right pane is main.rs, as the path typed in below confirms.
    std::string row = "file-1-" + std::to_string(right.view_id) + "-1";
    auto from = f.window->find(row).bounds;
    // `at` is still the start of the text, since the earlier drop added characters but did not
    // move the editor.
    f.window->simulate_drag({ from.origin.x + gui::px(20), from.origin.y + gui::px(6) }, at);
    f.settle(2);
    // The slash after the path is the first character of "/data/a b.txt" from the drop before, so
    // the check also shows that a single path is typed in with no line break after it.
    EXPECT_EQ(f.text(0).substr(0, (f.folder / "main.rs").string().size() + 1), (f.folder / "main.rs").string() + "/")
        << f.text(0);
}

// Of two panes showing one document, the pane still drawing the editor its preview moved away
// from gets the read-only copy; when neither or both do, the active pane edits.
TEST(EditorTabs, APaneDrawingWhatItMovedAwayFromShowsTheCopyOfASharedDocument)
{
    EditorWindow f;
    f.open_main();
    std::uint64_t left = f.active_tab(0)->id;
    std::uint64_t id = *f.active_tab(0)->editor_id();
    // With `true` the original stays in the left pane and the right one gets a second tab at index
    // 0, with a tab id of its own but the same editor id.
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.move_tab(left, 1, 0, true, c); });
    std::uint64_t right = f.read().panes.panes[1].tabs.front().id;
    ASSERT_EQ(f.read().panes.panes[1].tabs.front().editor_id(), id);
    struct Case {
        std::size_t active;
        bool left_stale, right_stale;
        std::size_t editing; // the pane that draws the document's own editor
    };
    // Columns are the active pane, left stale, right stale, and the expected editing pane. When
    // exactly one side is stale the other one edits, whichever is active: { 0, true, false, 1 }
    // has the left pane active but stale, so the right one edits. With none or both stale the last
    // column equals the first, as in { 1, true, true, 1 }.
    const Case cases[] {
        { 0, false, false, 0 }, { 1, false, false, 1 }, { 0, true, false, 1 }, { 1, true, false, 1 },
        { 0, false, true, 0 }, { 1, false, true, 0 }, { 0, true, true, 0 }, { 1, true, true, 1 },
    };
    for (const Case& c : cases) {
        f.with([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            o.activate_pane(c.active, cx);
            for (auto [tab, stale] : { std::pair { left, c.left_stale }, std::pair { right, c.right_stale } }) {
                // The window is shared by all eight cases, so what an earlier case retained has to
                // go first.
                o.quick_view.retained.erase(tab);
                if (!stale)
                    continue;
                // What a preview tab keeps drawing after it moved on: the same editor.
                auto [pane, index] = *o.panes.find_tab(tab);
                // Kept for an hour from the app's current time, so that it does not run out while
                // the case is drawn.
                RetainedPreview kept { o.panes.panes[pane].tabs[index], cx.app().now() + std::chrono::hours(1) };
                // The retained copy gets a fresh tab id, so it differs from the tab it is stored
                // under while both still name the same editor. That difference is what makes the
                // pane count as drawing something it moved away from.
                kept.shown.id = o.panes.take_tab_id();
                o.quick_view.retained.emplace(tab, std::move(kept));
            }
            o.redraw_pane(0, cx);
            o.redraw_pane(1, cx);
            cx.notify();
        });
        // Which pane gets the document's own editor and which the copy shows only in a drawn
        // frame; the positions read below come from it.
        f.window->draw();
        const auto* document = f.read().editors.documents.find(id);
        ASSERT_TRUE(document->secondary.has_value());
        auto at = document->view.read(f.cx.app()).bounds_for_range(::text::ByteCount(0), ::text::ByteCount(0));
        auto copy = document->secondary->read(f.cx.app()).bounds_for_range(::text::ByteCount(0), ::text::ByteCount(0));
        ASSERT_TRUE(at && copy);
        // Both editors show the same text, so only their place tells them apart. The left pane has
        // the smaller x: if the document's own view is drawn there, pane 0 is editing.
        std::size_t editing = at->origin.x < copy->origin.x ? 0 : 1;
        EXPECT_EQ(editing, c.editing) << "active " << c.active << " stale " << c.left_stale << c.right_stale;
    }
}

// Closing a tab loses edits only if no other tab shows the document. The test closes the first of
// two tabs without a question, then the second with one, and checks that discarding leaves the
// file on disk untouched.
TEST(EditorTabs, TwoTabsOfOneDocumentAskOnlyWhenTheLastOneCloses)
{
    EditorWindow f;
    f.open_main();
    f.type("edited ");
    std::uint64_t first = f.active_tab(0)->id;
    std::uint64_t id = *f.active_tab(0)->editor_id();
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { o.move_tab(first, 1, 0, true, c); });
    std::uint64_t copy = f.read().panes.panes[1].tabs.front().id;
    ASSERT_EQ(f.read().panes.panes[1].tabs.front().editor_id(), id);
    // Both panes show it: the active pane edits the document, the other draws a read-only copy.
    f.window->draw();
    const auto* document = f.read().editors.documents.find(id);
    ASSERT_TRUE(document->secondary.has_value());
    EXPECT_EQ(document->secondary->read(f.cx.app()).text().to_string(), "edited fn main() {}\n");

    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { request_close_tab(o, 0, first, c); });
    EXPECT_FALSE(f.read().modal.surface.state) << "the other pane still shows the edits";
    EXPECT_FALSE(f.read().panes.find_tab(first));
    ASSERT_NE(f.read().editors.documents.find(id), nullptr);
    // The read-only copy is let go while drawing, not while closing the tab, so a frame is needed
    // before the check.
    f.window->draw();
    EXPECT_FALSE(f.read().editors.documents.find(id)->secondary.has_value()) << "dropped once one pane shows it";

    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) { request_close_tab(o, 1, copy, c); });
    ASSERT_TRUE(f.read().modal.surface.state);
    const auto* prompt = std::get_if<app::dialogs::TextPromptModal>(&*f.read().modal.surface.state);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title, "Unsaved changes");
    EXPECT_EQ(prompt->message, "Discard changes to " + (f.folder / "main.rs").string() + "?");
    // Accepting this prompt means discarding: the tab closes, the document goes with it, and
    // nothing is written.
    f.with_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { accept_window_prompt(o, w, c); });
    f.settle(2);
    EXPECT_FALSE(f.read().panes.find_tab(copy));
    EXPECT_EQ(f.read().editors.documents.find(id), nullptr) << "the document went with its last tab";
    EXPECT_EQ(f.read_file(f.folder / "main.rs"), "fn main() {}\n");
}

// A save in progress holds the window with "Saving File" and the file's name; the dialog
// goes when the write lands.
TEST(EditorTabs, ASaveShowsSavingFileUntilItsWriteLands)
{
    EditorWindow f;
    f.open_main();
    f.type("// mine\n");
    f.window->simulate_keystrokes("ctrl-s");
    ASSERT_TRUE(f.wait_until([&] { return !f.document(0)->saving; }));
    f.window->draw();
    EXPECT_FALSE(f.window->try_find("blocking-dialog"));
    EXPECT_FALSE(f.read().modal.surface.save);
    EXPECT_EQ(f.read_file(f.folder / "main.rs"), "// mine\nfn main() {}\n");

    // A write that takes its time: the dialog stands and the keys wait.
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) {
        // A real write of this small file is over too soon to observe, so the progress state is
        // set by hand. No write stands behind it, and it stays until the test ends.
        o.modal.surface.save = app::dialogs::SaveProgress { "main.rs", std::chrono::steady_clock::now() };
        c.notify();
    });
    f.window->draw();
    // The title "Saving File" and the name "main.rs" are separate pieces of text that `text_in`
    // joins without a space.
    EXPECT_EQ(f.window->text_in("blocking-dialog"), "Saving Filemain.rs");
    // F9 would put a settings tab in the active pane if the dialog let the key through, so the
    // absence of such a tab is the proof that it was held.
    f.window->simulate_keystrokes("f9");
    f.settle(2);
    EXPECT_FALSE(f.active_tab(f.read().panes.layout.active_pane)->settings_content()) << "F9 went past the save";
}

// Saving the profile's settings.json from an editor applies it at once; a text that does not
// read keeps the settings in use and says why once, under "Could Not Reload Settings".
TEST(EditorTabs, SavingTheProfileSettingsAppliesThemAndAFileThatDoesNotReadKeepsThem)
{
    EditorWindow f;
    fs::path settings = f.dir.path() / "settings.json";
    // Hidden files are shown by default, so the `false` saved below is a visible change.
    ASSERT_TRUE(f.read().settings.settings.show_hidden);
    // The editor is to open an existing file, so an empty settings object is written if opening
    // the state has left none.
    if (!fs::exists(settings))
        std::ofstream(settings) << "{}\n";
    f.with_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { open_editor_file(o, 0, settings, false, w, c); });
    // Compared in canonical form because the document stores the resolved path, and a temporary
    // folder may be reached through a symbolic link.
    ASSERT_TRUE(f.wait_until([&] { return f.document(0) && f.document(0)->path == fs::canonical(settings); }));
    // Replaces the whole text, saves it and waits for the write. The frame and the two rounds
    // after it let the reload and its notices arrive, so the checks that follow see the final
    // state.
    auto save = [&](std::string text) {
        f.with_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
            std::uint64_t id = *o.panes.panes[0].active_tab()->editor_id();
            o.editors.documents.find(id)->view.update(c.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& ec) {
                s.set_value(text, w, ec);
            });
            save_editor(o, id, std::nullopt, false, c);
        });
        ASSERT_TRUE(f.wait_until([&] { return !f.document(0)->saving; }));
        f.window->draw();
        f.settle(2);
    };
    // Counts instead of only looking for a match, so that the same message shown twice would fail
    // the test.
    auto titled = [&](std::string_view title) {
        return std::count_if(f.read().notices.queue().begin(), f.read().notices.queue().end(),
                             [&](const app::notices::Notice& n) { return n.title == title; });
    };

    save("{ \"show_hidden\": false }\n");
    EXPECT_FALSE(f.read().settings.settings.show_hidden) << "applied without waiting for the folder's watch";
    EXPECT_EQ(titled("Could Not Reload Settings"), 0);

    // The literal is cut short and the closing brace is missing, so this cannot be read as JSON.
    // The save itself still has to succeed: a file in a broken state belongs to the user, and only
    // applying it is refused.
    save("{ \"show_hidden\": tru\n");
    EXPECT_EQ(f.read_file(settings), "{ \"show_hidden\": tru\n") << "the user's text is saved as typed";
    EXPECT_FALSE(f.read().settings.settings.show_hidden) << "the settings in use stay";
    EXPECT_EQ(titled("Could Not Reload Settings"), 1);
    EXPECT_EQ(titled("Invalid settings.json"), 0) << "the window does not say it twice";
}

// The other pane lists the saved file's new size once the save lands, without Ctrl+R.
TEST(EditorTabs, ASaveShowsTheNewSizeInTheListingOfItsFolder)
{
    EditorWindow f;
    f.open_main();
    // The size as the right pane's listing has it, not as the disk has it. It is nullopt when the
    // pane shows no folder or the folder lists no main.rs. `read` gives a const view while
    // `pane_folder_view` is not const, hence the cast.
    auto listed_size = [&]() -> std::optional<std::uint64_t> {
        const auto* view = const_cast<Ostrel&>(f.read()).pane_folder_view(1);
        if (!view)
            return std::nullopt;
        for (const auto& entry : *view->entries)
            if (entry.name == "main.rs")
                return entry.size;
        return std::nullopt;
    };
    ASSERT_EQ(listed_size(), 13u);
    f.type("// mine\n");
    f.window->simulate_keystrokes("ctrl-s");
    ASSERT_TRUE(f.wait_until([&] { return !f.document(0)->saving; }));
    // The original 13 bytes plus the 8 of "// mine\n" make 21. The listing is refreshed separately
    // from the save, so the new size is waited for even though `saving` is already false.
    EXPECT_TRUE(f.wait_until([&] { return listed_size() == 21u; })) << listed_size().value_or(0);
}

// Covers both ways this question comes up: the document's own file changed on disk, and Save as
// hits another file that exists. `location_differs` tells the two apart.
TEST(EditorTabs, AnOutsideChangeAsksAndSaveAsWritesTheTextToTheNewFile)
{
    EditorWindow f;
    f.open_main();
    f.type("// mine\n");
    // Rewritten after the editor read it, so the file no longer matches the content the document
    // is based on. The save has to notice that and ask before it writes anything.
    f.dir.write("work/main.rs", "fn theirs() {}\n");
    f.window->simulate_keystrokes("ctrl-s");
    ASSERT_TRUE(f.wait_until([&] { return f.read().modal.surface.state.has_value(); }));
    const auto* change = std::get_if<app::dialogs::ExternalChangeModal>(&*f.read().modal.surface.state);
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->exists);
    EXPECT_FALSE(change->location_differs);

    // "Save as…" suggests the document's own path; a new name writes there.
    f.with_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { answer_external_change(o, 1, w, c); });
    const auto* prompt = std::get_if<app::dialogs::TextPromptModal>(&*f.read().modal.surface.state);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title, "Save as");
    EXPECT_EQ(f.read().modal.surface.input_text, (f.folder / "main.rs").string());
    f.with_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
        o.modal.surface.input_text = (f.folder / "copy.py").string();
        accept_window_prompt(o, w, c);
    });
    ASSERT_TRUE(f.wait_until([&] { return fs::exists(f.folder / "copy.py"); }));
    EXPECT_EQ(f.read_file(f.folder / "copy.py"), "// mine\nfn main() {}\n");
    EXPECT_EQ(f.read_file(f.folder / "main.rs"), "fn theirs() {}\n") << "the other program's text stays";
    ASSERT_TRUE(f.wait_until([&] { return !f.document(0)->saving; }));
    // The document now belongs to the new file. Its language follows the new extension, so the
    // Rust text counts as Python, and it has no unsaved changes because its text was just written
    // there.
    EXPECT_EQ(f.document(0)->path, f.folder / "copy.py");
    EXPECT_EQ(f.document(0)->language, "python");
    EXPECT_FALSE(app::editor::has_unsaved_changes(*f.document(0), f.cx.app()));

    // Save as onto a file that exists asks before replacing it; "Yes" replaces it.
    f.dir.write("work/taken.txt", "keep?\n");
    f.with_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
        // Nothing has touched copy.py, so a save would not ask. The question is opened by hand as
        // if it had, because Save as is reached through its second answer.
        o.modal.surface.open(app::dialogs::ExternalChangeModal { o.panes.panes[0].active_tab()->editor_id().value(),
                                                                 (f.folder / "copy.py").string(), true, false });
        answer_external_change(o, 1, w, c);
        // A bare name instead of a full path: it is resolved to the work folder, where taken.txt
        // lies.
        o.modal.surface.input_text = "taken.txt";
        accept_window_prompt(o, w, c);
    });
    ASSERT_TRUE(f.wait_until([&] {
        const auto& s = f.read().modal.surface.state;
        return s && std::holds_alternative<app::dialogs::ExternalChangeModal>(*s);
    }));
    // This time the question is about a file other than the document's own. Until it is answered
    // taken.txt keeps its text.
    EXPECT_TRUE(std::get<app::dialogs::ExternalChangeModal>(*f.read().modal.surface.state).location_differs);
    EXPECT_EQ(f.read_file(f.folder / "taken.txt"), "keep?\n");
    f.with_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { answer_external_change(o, 0, w, c); });
    ASSERT_TRUE(f.wait_until([&] { return f.read_file(f.folder / "taken.txt") == "// mine\nfn main() {}\n"; }));
}

// The question starts on Cancel: an Enter meant for the editor keeps the other program's text
// and the editor's own; "Yes" is a Tab away.
TEST(EditorTabs, EnterOnTheOutsideChangeQuestionKeepsBothTexts)
{
    EditorWindow f;
    f.open_main();
    f.type("// mine\n");
    f.dir.write("work/main.rs", "fn theirs() {}\n");
    auto asked = [&] {
        const auto& s = f.read().modal.surface.state;
        return s && std::holds_alternative<app::dialogs::ExternalChangeModal>(*s);
    };
    f.window->simulate_keystrokes("ctrl-s");
    ASSERT_TRUE(f.wait_until(asked));
    f.window->simulate_keystrokes("enter");
    // The full wait gives a wrongly started write time to reach the disk; without it the next
    // check could pass too early.
    f.settle();
    EXPECT_FALSE(f.read().modal.surface.state.has_value());
    EXPECT_EQ(f.read_file(f.folder / "main.rs"), "fn theirs() {}\n");
    EXPECT_TRUE(app::editor::has_unsaved_changes(*f.document(0), f.cx.app()));

    // Cancel changes neither the text nor the content it is based on, so the next save finds the
    // same difference and asks again.
    f.window->simulate_keystrokes("ctrl-s");
    ASSERT_TRUE(f.wait_until(asked));
    f.window->simulate_keystrokes("tab enter");
    ASSERT_TRUE(f.wait_until([&] { return f.read_file(f.folder / "main.rs") == "// mine\nfn main() {}\n"; }))
        << f.read_file(f.folder / "main.rs");
}

// The file lies outside the window's folder and is named only by the session's tab, so its text
// can come from nowhere but that saved path. `other` is declared before the window and therefore
// outlives it.
TEST(EditorTabs, TheEditorTabsOfASessionAreReadAgainAtStart)
{
    base::testing::TempDir other;
    auto path = other.write("kept.json", "{ \"a\": 1 }\n");
    state::FileTab file;
    file.path = state::SavedLocation::local_path(path.string());
    EditorWindow f { state::SavedTab(file) };
    ASSERT_TRUE(f.wait_until([&] { return f.document(1) != nullptr; }));
    EXPECT_EQ(f.text(1), "{ \"a\": 1 }\n");
    EXPECT_EQ(f.document(1)->language, "json");
}

TEST(EditorTabs, AFileInsideAnArchiveComesBackFromItsLocationAtStart)
{
    base::testing::TempDir other;
    // A zip with the single entry cfg/kept.json, built in memory and written to disk as an
    // ordinary file.
    auto zip = other.write("a.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                                                        { archive_api::testing::file_entry("cfg/kept.json", "{}\n") })
                                        .value());
    auto member = app::panels::PanelLocation::archive(
        app::archives::make_handle(app::panels::PanelLocation::local(zip), extensions::zip::zip_backend()), "cfg/kept.json");
    state::FileTab file;
    // The saved form is what a session stores. The window gets no more than this and has to open
    // the archive again to reach the member.
    file.path = app::panels::to_saved(member);
    EditorWindow f { state::SavedTab(file) };
    ASSERT_TRUE(f.wait_until([&] { return f.document(1) != nullptr; }));
    EXPECT_EQ(f.text(1), "{}\n");
    EXPECT_EQ(f.document(1)->language, "json");
    ASSERT_TRUE(f.document(1)->member);
    // The location restored by the window equals the one built here, although each came about
    // separately. The document is also editable, unlike one that is opened for viewing.
    EXPECT_EQ(*f.document(1)->member, member);
    EXPECT_FALSE(f.document(1)->read_only);
}

} // namespace

namespace {

TEST(EditorTabs, SteadyTypingWritesItsDraftASecondAfterTheFirstChange)
{
    using namespace std::chrono_literals;
    EditorWindow f;
    f.open_main();
    // Reads the session stored in the workspace and not a fresh snapshot, so text appears here
    // only once the window has written it. A missing session, a session without drafts and a draft
    // without text all give an empty string.
    auto saved_draft = [&]() -> std::string {
        auto ws = f.workspace->borrow();
        auto it = ws->saved_sessions().find(f.read().window_id);
        if (it == ws->saved_sessions().end())
            return {};
        auto drafts = state::session_drafts(it->second);
        return drafts.empty() || !drafts[0]->text ? std::string() : *drafts[0]->text;
    };
    // A key every 150 ms never leaves the editor idle for long; the draft is written anyway,
    // one second after the first change, with what was typed by then.
    std::string typed;
    for (int key = 0; key < 8; ++key) {
        f.type("x");
        typed += "x";
        // On the test clock the keys fall at 0, 150, 300 and so on up to 1050 ms. One second after
        // the first change lies between the seventh key at 900 ms and the eighth, so the draft has
        // seven x's. A delay that started over with each key would not have run out by the end.
        f.cx.advance_clock(150ms);
    }
    f.settle(2);
    std::string draft = saved_draft();
    EXPECT_TRUE(draft.starts_with("xxxxxxx")) << draft;
    EXPECT_TRUE(draft.ends_with("fn main() {}\n")) << draft;
}

// Takes one draft through its whole life: written from unsaved text, gone after a save, then
// restored in new windows. The first window sits in a scope of its own, so it and its folder are
// gone before the draft is opened again.
TEST(EditorTabs, UnsavedTextIsKeptAsADraftAndComesBackUnsavedOverTheSameFile)
{
    std::optional<state::TextDraft> kept;
    {
        EditorWindow f;
        f.open_main();
        f.type("// draft\n");
        f.with([](Ostrel& o, gui::Context<Ostrel>&) { ASSERT_TRUE(o.save_window_session()); });
        auto session = f.read().session_snapshot();
        for (const auto& tab : session.panes[0].tabs)
            if (const auto* draft = std::get_if<state::TextDraft>(&tab))
                kept = *draft;
        ASSERT_TRUE(kept);
        ASSERT_TRUE(kept->text);
        EXPECT_EQ(*kept->text, "// draft\nfn main() {}\n");
        // A draft stores its text together with the hash of the file content it was based on, here
        // the original 13 bytes and not the edited text. A restored editor can then still tell
        // whether the file has changed.
        EXPECT_EQ(kept->saved, base::content_hash("fn main() {}\n"));

        // Saved, the tab is a plain file tab again.
        f.window->simulate_keystrokes("ctrl-s");
        ASSERT_TRUE(f.wait_until([&] { return !app::editor::has_unsaved_changes(*f.document(0), f.cx.app()); }));
        f.with([](Ostrel& o, gui::Context<Ostrel>&) { ASSERT_TRUE(o.save_window_session()); });
        session = f.read().session_snapshot();
        for (const auto& tab : session.panes[0].tabs)
            EXPECT_FALSE(std::holds_alternative<state::TextDraft>(tab));
    }
    // A window restoring the draft shows its text as unsaved, over the file it was based on:
    // a save compares with that file, so an outside change since then is still noticed.
    base::testing::TempDir elsewhere;
    // The first window's folder no longer exists, so the draft is pointed at a new file. Its
    // content is the same as the old one's, which keeps the stored hash valid.
    auto again = elsewhere.write("main.rs", "fn main() {}\n");
    kept->target = state::LocalTarget { again.string() };
    EditorWindow f { state::SavedTab(*kept) };
    ASSERT_TRUE(f.wait_until([&] { return f.document(1) != nullptr; }));
    EXPECT_EQ(f.text(1), "// draft\nfn main() {}\n");
    EXPECT_EQ(f.document(1)->path, again);
    // The digest is that of the file's content and not of the text on show. The next save compares
    // against it.
    EXPECT_EQ(f.document(1)->stamp.digest, base::content_hash("fn main() {}\n"));
    EXPECT_TRUE(app::editor::has_unsaved_changes(*f.document(1), f.cx.app()));

    // Two tabs of one document with unsaved text come back as one editor shown twice.
    EditorWindow twice { std::vector<state::SavedTab> { *kept, *kept } };
    ASSERT_TRUE(twice.wait_until([&] { return twice.document(1) != nullptr; }));
    EXPECT_EQ(std::distance(twice.read().editors.documents.begin(), twice.read().editors.documents.end()), 1);
    const auto& tabs = twice.read().panes.panes[1].tabs;
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].editor_id(), tabs[1].editor_id());
    EXPECT_EQ(twice.read().notices.status_text(), "Unsaved drafts restored: 1");
}

} // namespace

namespace {

TEST(EditorTabs, AnUntitledDocumentWithTextComesBackAsItsDraftAndAnUntouchedOneNotAtAll)
{
    std::optional<state::TextDraft> kept;
    {
        EditorWindow f;
        f.with_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
            // The braces hold the URI and the language by which a host knows the document. The one
            // with text has something to lose, while the empty one has nothing worth restoring.
            auto written = add_untitled_editor(o, "Notes", "first words", {}, { "untitled:Notes", "markdown" }, w, c);
            auto untouched = add_untitled_editor(o, "Blank", "", {}, { "untitled:Blank", "plaintext" }, w, c);
            ASSERT_TRUE(written && untouched);
            show_editor_in_pane(o, 1, *written, w, c);
            show_editor_in_pane(o, 1, *untouched, w, c);
        });
        f.settle();
        // The folder tab and both untitled documents are open; the session saved from this state
        // keeps only two of the three.
        ASSERT_EQ(f.read().panes.panes[1].tabs.size(), 3u);
        f.with([](Ostrel& o, gui::Context<Ostrel>&) { ASSERT_TRUE(o.save_window_session()); });
        auto session = f.read().session_snapshot();
        ASSERT_EQ(session.panes[1].tabs.size(), 2u) << "the folder and the draft; the untouched document is left out";
        kept = std::get<state::TextDraft>(session.panes[1].tabs[1]);
        ASSERT_TRUE(kept->text);
        EXPECT_EQ(*kept->text, "first words");
        const auto& target = std::get<state::UntitledTarget>(kept->target);
        EXPECT_EQ(target.uri, "untitled:Notes");
        EXPECT_EQ(target.language, "markdown");
        // The draft's own path is separate from the host's "untitled:Notes" URI. Both are kept,
        // since the URI is what a host asks for after a restart.
        EXPECT_TRUE(target.path.starts_with("untitled://")) << target.path;
        // Hot exit keeps that text, so closing the window or quitting has nothing to ask.
        f.with([](Ostrel& o, gui::Context<Ostrel>& c) { EXPECT_FALSE(o.has_unrestorable_changes(c.app())); });
    }
    // After a restart the draft is an untitled document again, unsaved, that hosts know by
    // the same URI.
    EditorWindow f { state::SavedTab(*kept) };
    ASSERT_TRUE(f.wait_until([&] { return f.document(1) != nullptr; }));
    EXPECT_EQ(f.text(1), "first words");
    EXPECT_TRUE(app::editor::has_unsaved_changes(*f.document(1), f.cx.app()));
    auto identity = untitled_identity(*f.document(1));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->uri, "untitled:Notes");
    EXPECT_EQ(f.read().notices.status_text(), "Unsaved drafts restored: 1");
}

TEST(EditorTabs, TheCaretComesBackWhereTheEditorLeftItInTheCursorMemoryAndInDrafts)
{
    // The caret as a byte offset into the text. The cursor memory and drafts store a line and a
    // UTF-16 column instead; the two agree as long as the line is plain ASCII.
    auto caret = [](EditorWindow& f, std::size_t pane) { return f.document(pane)->view.read(f.cx.app()).cursor_offset().value; };
    EditorWindow f;
    f.open_main();
    // "fn main() {}": after "fn ma".
    f.window->simulate_keystrokes("right right right right right");
    f.settle(2);
    ASSERT_EQ(caret(f, 0), 5u);
    f.with([](Ostrel& o, gui::Context<Ostrel>&) { ASSERT_TRUE(o.save_window_session()); });
    // Looks the position up in the state database under the file's key, past the editor. The
    // borrow of the workspace ends with each call, so the window can use it again afterwards.
    auto memory = [&] {
        auto key = app::editor::cursor_key(f.folder / "main.rs");
        auto workspace = f.read().workspace.borrow_mut();
        return state::restore_cursor(workspace->state_db().db(), *key, workspace->log_channel());
    };
    auto remembered = memory();
    ASSERT_TRUE(remembered) << "the session save keeps every open editor's cursor";
    EXPECT_EQ(remembered->line, 0u);
    EXPECT_EQ(remembered->character, 5u);

    // Closed after moving on, opened again: the caret is where it was left.
    f.window->simulate_keystrokes("right right");
    // The text is unchanged, so Ctrl+W closes the tab without a question. Closing stores the caret
    // too: two steps on from 5 gives the 7 read below, with no session save in between.
    f.window->simulate_keystrokes("ctrl-w");
    ASSERT_TRUE(f.wait_until([&] { return f.document(0) == nullptr; }));
    EXPECT_EQ(memory()->character, 7u);
    f.with_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { open_editor_file(o, 0, f.folder / "main.rs", false, w, c); });
    ASSERT_TRUE(f.wait_until([&] { return f.document(0) != nullptr; }));
    f.window->draw();
    EXPECT_EQ(caret(f, 0), 7u);

    // A draft keeps the caret of its unsaved text, in UTF-16 columns.
    f.type("\xC3\xA9");
    f.with([](Ostrel& o, gui::Context<Ostrel>&) { ASSERT_TRUE(o.save_window_session()); });
    std::optional<state::TextDraft> kept;
    auto session = f.read().session_snapshot();
    for (const auto& tab : session.panes[0].tabs)
        if (const auto* draft = std::get_if<state::TextDraft>(&tab))
            kept = *draft;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->cursor.line, 0u);
    EXPECT_EQ(kept->cursor.character, 8u);
    // The first window stays open meanwhile, and its folder has to: the draft still refers to
    // main.rs inside it.
    EditorWindow restored { state::SavedTab(*kept) };
    ASSERT_TRUE(restored.wait_until([&] { return restored.document(1) != nullptr; }));
    EXPECT_EQ(restored.text(1), "fn main\xC3\xA9() {}\n");
    EXPECT_EQ(caret(restored, 1), 9u) << "after the two bytes of the character";
}

TEST(EditorTabs, AnOpenEditorFollowsItsMovedFileAndARemovedFileLeavesTheTemporaryPanel)
{
    EditorWindow f;
    f.open_main();
    f.type("// moved\n");
    // Written only now because other.txt sorts after main.rs and would have been the row End goes
    // to in `open_main`.
    auto other = f.dir.write("work/other.txt", "other");
    fs::create_directories(f.dir / "elsewhere");
    // The right pane becomes a Temporary Panel whose one row refers to other.txt. The panel holds
    // references and not a folder's content, so it has to be told when a file goes away.
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        open_temporary_panel(o, 1, c);
        temporary_panel_rows(o, 1, { { app::panels::PanelLocation::local(other), false } }, c);
    });
    // Starts a job the way the window does and waits until the window holds no operation any more.
    auto run = [&](app::operations::Job job) {
        bool started = false;
        f.with_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>&) {
            started = start_file_operation(o, w, std::move(job));
        });
        ASSERT_TRUE(started);
        ASSERT_TRUE(f.wait_until([&] {
            // Each check moves the test clock by 33 ms, because the running operation is followed
            // by a timer on that clock, which real waiting alone does not advance.
            f.cx.advance_clock(std::chrono::milliseconds(33));
            return !f.read().operation;
        }));
    };
    run(app::operations::MoveJob { { f.folder / "main.rs" }, f.dir / "elsewhere", {} });
    ASSERT_FALSE(fs::exists(f.folder / "main.rs"));
    ASSERT_NE(f.document(0), nullptr);
    // The open document changes its path with the move, so a later save goes to the new place. The
    // move neither saves nor drops the unsaved text.
    EXPECT_EQ(f.document(0)->path, f.dir / "elsewhere/main.rs");
    EXPECT_TRUE(app::editor::has_unsaved_changes(*f.document(0), f.cx.app()));

    // A file removed by a file operation leaves the Temporary Panel that referred to it.
    auto rows = [&]() -> std::size_t {
        for (const auto& tab : f.read().panes.panes[1].tabs)
            if (tab.listing_rows() && app::panels::is_temporary_panel(*tab.listing_rows()))
                return app::panels::temporary_all_rows(*tab.listing_rows()).size();
        // No Temporary Panel among the pane's tabs. The number is one the checks do not expect, so
        // a panel that vanished cannot pass for an empty one.
        return 99;
    };
    ASSERT_EQ(rows(), 1u);
    run(app::operations::DeleteJob { { other } });
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(rows(), 0u);
}

TEST(QuitOstrel, CtrlQRefusesWhileAnOperationRunsAndAsksForChangesThatCannotBeRestored)
{
    EditorWindow f;
    f.open_main();
    f.type("// unsaved\n");
    // Nothing is sent on this channel, so the copy the window believes in stays under way until
    // the test removes it. `tx` stays in scope until the end of the test.
    auto [tx, rx] = base::channel<core::OperationEvent>();
    f.with([&](Ostrel& o, gui::Context<Ostrel>&) {
        o.operation.emplace(std::move(rx), core::new_cancel_flag(), core::OperationKind::Copy);
        // With hot exit off, unsaved text is not kept as a draft, so quitting would lose it.
        o.settings.settings.vscode.configuration["files.hotExit"] = "off";
    });
    // The progress dialog holds the keys while the copy runs, but Ctrl+Q goes through.
    f.window->simulate_keystrokes("ctrl-q");
    f.settle(2);
    EXPECT_FALSE(f.cx.app().is_quitting());
    // The running operation is checked before the unsaved text: at this point both would stand in
    // the way, and only the refusal appears.
    const auto& queue = f.read().notices.queue();
    EXPECT_TRUE(std::any_of(queue.begin(), queue.end(),
                            [](const auto& notice) { return notice.text == quit_refused_while_busy; }));
    // The refusal has to be dismissed first, or it would take the keys meant for the next step.
    f.window->simulate_keystrokes("enter"); // the refusal's OK
    f.settle(2);
    EXPECT_TRUE(f.read().notices.empty());

    // With the copy over, the unsaved text hot exit does not keep makes Ctrl+Q ask.
    f.with([&](Ostrel& o, gui::Context<Ostrel>&) { o.operation.reset(); });
    f.window->simulate_keystrokes("ctrl-q");
    f.settle(2);
    EXPECT_FALSE(f.cx.app().is_quitting());
    ASSERT_TRUE(f.read().modal.surface.state);
    const auto* prompt = std::get_if<app::dialogs::TextPromptModal>(&*f.read().modal.surface.state);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title, quit_title);
    EXPECT_EQ(prompt->message, quit_question);
    // Enter keeps the work (the question starts on Cancel); "Quit Ostrel" saves the session
    // first and quits.
    f.window->simulate_keystrokes("enter");
    f.settle(2);
    EXPECT_FALSE(f.cx.app().is_quitting());
    EXPECT_FALSE(f.read().modal.surface.state);
    f.window->simulate_keystrokes("ctrl-q");
    f.settle(2);
    f.window->simulate_keystrokes("tab enter");
    f.settle(2);
    EXPECT_TRUE(f.cx.app().is_quitting());
    EXPECT_FALSE(f.window->is_open());
}

// The counterpart to quitting, for a single window. The guard is called directly, and it has to
// leave the session unclosed while its question is open.
TEST(EditorTabs, ClosingTheWindowAsksForUnsavedTextThatNoDraftKeeps)
{
    EditorWindow f;
    f.open_main();
    f.type("// unsaved\n");
    f.with([](Ostrel& o, gui::Context<Ostrel>&) {
        // With hot exit on the text would be kept as a draft and there would be nothing to ask.
        o.settings.settings.vscode.configuration["files.hotExit"] = "off";
    });
    f.with_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { guard_window_close(o, w, c); });
    ASSERT_TRUE(f.read().modal.surface.state);
    const auto* prompt = std::get_if<app::dialogs::TextPromptModal>(&*f.read().modal.surface.state);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->message, app::commands::close_question);
    EXPECT_FALSE(f.read().session.closed);
}

} // namespace

namespace {

TEST(EditorTabs, F3ShowsATextFileReadOnlyAndF4EditsItInADocumentOfItsOwn)
{
    EditorWindow f;
    // The content is plain text, so only the name can make this a picture. The file is added after
    // the window has listed the folder, hence the refresh below.
    f.dir.write("work/picture.png", "not really a picture");
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) { o.refresh_all_listings(c); });
    f.settle();
    f.window->draw();
    // A picture is no text: F3 opens it in a viewer tab of its own, not in an editor.
    f.window->simulate_keystrokes("end");
    f.window->simulate_keystrokes("f3");
    f.settle();
    EXPECT_EQ(f.document(0), nullptr);
    f.with([](Ostrel& o, gui::Context<Ostrel>& c) {
        const state::PaneTab* shown = o.panes.panes[0].active_tab();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(std::holds_alternative<state::ViewerContent>(shown->content));
        o.select_tab(0, 0, c);
    });
    f.window->draw();
    f.window->draw();

    f.window->simulate_keystrokes("up");
    f.window->simulate_keystrokes("f3");
    ASSERT_TRUE(f.wait_until([&] { return f.document(0) != nullptr; }));
    f.window->draw();
    EXPECT_EQ(f.document(0)->path, f.folder / "main.rs");
    EXPECT_TRUE(f.document(0)->read_only);
    f.type("typed");
    EXPECT_EQ(f.text(0), "fn main() {}\n");
    // Remembered to tell the two documents apart: both have the same path, so only the id shows
    // that F4 opened another one instead of lifting the read-only state of this one.
    std::uint64_t viewed = f.document(0)->id;

    f.with([](Ostrel& o, gui::Context<Ostrel>& c) { o.select_tab(0, 0, c); });
    f.window->draw();
    f.window->draw();
    f.window->simulate_keystrokes("f4");
    ASSERT_TRUE(f.wait_until([&] { return f.document(0) && f.document(0)->id != viewed; }));
    EXPECT_FALSE(f.document(0)->read_only);
    EXPECT_EQ(f.document(0)->path, f.folder / "main.rs");
}

// Stands in for the language client: one item for any request.
class OneCompletion : public ui_base::input::completions::CompletionProvider {
public:
    gui::Task<ui_base::input::completions::CompletionList> completions_at(const ::text::Rope&, ::text::ByteCount,
        const ui_base::input::completions::CompletionTrigger&, gui::App&) override
    {
        std::vector<ui_base::input::completions::CompletionItem> items { { .label = "main_loop", .detail = "fn()" } };
        // The answer is ready at once, so the list opens without any background work to wait for.
        return gui::Task<ui_base::input::completions::CompletionList>::ready(items);
    }
    // Every typed character asks for completions, so a single letter is enough to open the list.
    bool is_completion_trigger(::text::ByteCount, std::string_view, gui::App&) override { return true; }
};

// While the list is open it has the first claim on Escape and Enter; once it is closed the same
// keys mean what they meant before. The test needs unsaved text at the end, which the typed
// letters provide.
TEST(EditorTabs, AnOpenCompletionListTakesEscapeAndEnterBeforeTheWindow)
{
    EditorWindow f;
    f.open_main();
    auto view = f.document(0)->view;
    f.cx.update([&](gui::App& app) {
        // Set on the open editor directly, in place of whatever provider it had.
        view.update(app, [](auto& s, auto&) { s.mode_data().completion_provider = std::make_shared<OneCompletion>(); });
    });
    auto open = [&] { return view.read(f.cx.app()).mode_data().completion.open; };
    f.type("m");
    f.window->draw();
    ASSERT_TRUE(open());
    EXPECT_NE(f.window->try_find("completion-list"), nullptr);
    // Escape closes the list only; the tab stays.
    f.window->simulate_keystrokes("escape");
    f.settle(2);
    EXPECT_FALSE(open());
    ASSERT_NE(f.document(0), nullptr);
    // Typing on opens it again; Enter accepts the item over the word and types no line break.
    f.type("a");
    ASSERT_TRUE(open());
    f.window->simulate_keystrokes("enter");
    f.settle(2);
    // The caret stands after "ma" in "mafn main() {}". Only the part of the word before the caret
    // is replaced, so the "fn" that follows it stays.
    EXPECT_EQ(f.text(0), "main_loopfn main() {}\n") << "the word \"ma\" replaced";
    EXPECT_FALSE(open());
    // Without a list Escape is the window's again: the tab asks about the unsaved text.
    f.window->simulate_keystrokes("escape");
    f.settle(2);
    ASSERT_TRUE(f.read().modal.surface.state) << "the Unsaved changes question";
}

} // namespace
