// Custom editor tabs as a host's "custom" events make them, the actions the window sends back
// (Ctrl+S, closing the tab, the toolbar's keys), the tabs of a host that exited, the text of a
// text-based editor sent to its host, the tabs kept by the session and restored, and which
// installed custom editor takes a file for F4 (with "workbench.editorAssociations").
#include <gtest/gtest.h>

#include <fstream>

#include "app/chrome/pane_tabs.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/hosts/command_host.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/window/extensions/custom_editors.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/extensions/webviews.hpp"
#include "base/file_uri.hpp"

namespace {

using app::window::Ostrel;
using base::json::Value;

// Stands in for an extension host and records what the window posts to it. The callback holds
// `this`, so a Host must stay where it was built: the tests keep it as a local or behind a
// unique_ptr, and never copy or move it.
struct Host {
    std::vector<Value> posted;
    std::shared_ptr<app::hosts::HostSink> sink
        = std::make_shared<app::hosts::HostSink>([this](Value event) { posted.push_back(std::move(event)); });
};

// The extra fields are written after the three basic ones, so a field of the same name would
// replace the basic value.
Value custom_event(std::string action, std::uint64_t handle, Value fields = Value::object())
{
    Value event = { { "kind", "custom" }, { "action", std::move(action) }, { "handle", handle } };
    for (auto& [key, value] : fields.items())
        event[key] = value;
    return event;
}

// The tests compare whole objects with this, so an action that carried one more field would fail
// them.
Value sent_action(std::uint64_t handle, const char* name) { return { { "kind", "custom" }, { "handle", handle }, { "action", name } }; }

// The event names no "owner", which the session test below needs for a tab to be kept. The path is
// only a name here; no file is written at it.
Value open_event(std::uint64_t handle, int column, bool preview, bool dirty = false)
{
    return custom_event("open", handle,
        { { "viewType", "fixture.lines" }, { "path", "/work/notes.fixture" }, { "column", column }, { "preview", preview },
          { "dirty", dirty }, { "text", false }, { "editable", true }, { "backup", true }, { "multiple", false } });
}

// Where the tab with this id is: (pane, index), or none.
std::optional<std::pair<std::size_t, std::size_t>> place(const Ostrel& o, std::uint64_t id) { return o.panes.find_tab(id); }

// Follows one tab through its life. Each step relies on the one before: the tab opens as a clean
// preview, an update makes it dirty and permanent, and only the host's "closed" takes it away.
TEST(CustomEditorTabs, HostEventsOpenMarkAndCloseTheTabInThePaneOfTheirColumn)
{
    app::window::fixtures::OpenWindow w;
    Host host;
    std::uint64_t id = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        // Events for a handle the window does not hold, other than an "open" with a path, change nothing.
        app::window::handle_custom_event(o, host.sink, custom_event("update", 7, { { "dirty", true } }), window, cx);
        app::window::handle_custom_event(o, host.sink, custom_event("open", 7), window, cx);
        EXPECT_TRUE(o.webviews.custom.empty());

        // Columns count from 1 and panes from 0, so column 2 must end in panes[1].
        app::window::handle_custom_event(o, host.sink, open_event(7, 2, true), window, cx);
        ASSERT_EQ(o.webviews.custom.size(), 1u);
        // The map of custom editors is keyed by tab id, which is how the test learns the id of the
        // tab just opened.
        id = o.webviews.custom.begin()->first;
        auto where = place(o, id);
        ASSERT_TRUE(where);
        EXPECT_EQ(where->first, 1u) << "column 2 is the right pane";
        EXPECT_EQ(o.panes.layout.active_pane, 1u);
        const auto& tab = o.panes.panes[1].tabs[where->second];
        EXPECT_TRUE(tab.preview);
        app::chrome::TabInfo info;
        app::window::describe_custom_editor_tab(o, tab, info);
        EXPECT_FALSE(info.unsaved);

        // Another host's events for the same handle are not this tab's.
        Host other;
        app::window::handle_custom_event(o, other.sink, custom_event("closed", 7), window, cx);
        EXPECT_TRUE(place(o, id));

        // A change pins the preview tab and marks it unsaved.
        app::window::handle_custom_event(o, host.sink, custom_event("update", 7, { { "dirty", true } }), window, cx);
        // The tab is looked up again by its id, so the check does not depend on the event having
        // left it at the same index.
        const auto& changed = o.panes.panes[1].tabs[place(o, id)->second];
        EXPECT_FALSE(changed.preview);
        app::window::describe_custom_editor_tab(o, changed, info);
        EXPECT_TRUE(info.unsaved);

        // Ctrl+S and closing the tab go to the host, which decides; the tab stays meanwhile.
        app::window::run_command(o, "save", window, cx);
        app::window::run_command(o, "close-tab", window, cx);
        // Exactly two messages in this order: had either command also closed the tab or sent
        // something more, this or the next check would fail.
        EXPECT_EQ(host.posted, (std::vector<Value> { sent_action(7, "save"), sent_action(7, "close") }));
        EXPECT_TRUE(place(o, id));

        app::window::handle_custom_event(o, host.sink, custom_event("closed", 7), window, cx);
        EXPECT_FALSE(place(o, id));
    });
    // The tab is gone as soon as "closed" is handled, which the check above shows. The record in
    // webviews.custom is given time to follow, so its absence is checked only after settling.
    w.settle([&] { return w.view.read(w.cx.app()).webviews.custom.empty(); });
    EXPECT_TRUE(w.view.read(w.cx.app()).webviews.custom.empty());
}

// Every close of a dirty custom editor reaches its extension, which asks about its changes:
// "Close" and "Close Other Tabs" of the tab menu send it "close" and leave the tab to its
// answer; closing the window asks first, and so does quitting; a clean one lets both go.
TEST(CustomEditorTabs, TheTabMenuAndTheWindowsCloseLeaveADirtyEditorToItsExtension)
{
    app::window::fixtures::OpenWindow w;
    Host host;
    std::uint64_t custom = 0, folder = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        // Read before the custom editor opens in this same pane, while the folder tab is still the
        // active one.
        folder = o.panes.panes[0].active_tab()->id;
        app::window::handle_custom_event(o, host.sink, open_event(1, 1, false, true), window, cx);
        // The window finds a tab by sink and handle together. The dereference needs the open above
        // to have made the tab.
        custom = *app::window::custom_editor_tab(o, host.sink, 1);
    });
    const Ostrel& o = w.view.read(w.cx.app());
    // The tab menu of `tab`, and the item `downs` moves down to (the first usable one is 1).
    auto menu_item = [&](std::uint64_t tab, int downs) {
        // Tabs are found by element id in the last drawn frame, so a draw is needed before their
        // bounds can be read, and another after the click before the menu can be found.
        w.window.draw();
        std::string id = "tab:" + std::to_string(tab);
        // An ASSERT that fails in here leaves only this lambda and not the test, so the checks
        // after the call still run and may fail as well.
        ASSERT_NE(w.window.try_find(id), nullptr) << id;
        auto at = w.window.find(id).bounds.center();
        w.window.simulate_mouse_down(at, gui::MouseButton::Right);
        w.window.simulate_mouse_up(at, gui::MouseButton::Right);
        w.cx.run_until_parked();
        w.window.draw();
        ASSERT_NE(w.window.try_find("popup-menu"), nullptr);
        for (int i = 0; i < downs; ++i)
            w.window.simulate_keystrokes("down");
        w.window.simulate_keystrokes("enter");
        w.cx.run_until_parked();
        w.window.draw();
    };
    // The custom tab has no path to copy: "Open in New Window", "Close", "Close Other Tabs".
    menu_item(custom, 2);
    EXPECT_EQ(host.posted, (std::vector<Value> { sent_action(1, "close") })) << "Close";
    EXPECT_TRUE(place(o, custom)) << "the extension closes it once it has asked";
    EXPECT_FALSE(o.modal.surface.state.has_value());

    // The folder tab: "Copy Path", "Open in New Window", "Close", "Close Other Tabs".
    host.posted.clear();
    // The menu is opened on the folder tab, so the custom tab is the "other" one. It must get the
    // same "close" as from its own menu, which is why the record was cleared first.
    menu_item(folder, 4);
    EXPECT_EQ(host.posted, (std::vector<Value> { sent_action(1, "close") })) << "Close Other Tabs";
    EXPECT_TRUE(place(o, custom));
    EXPECT_FALSE(o.modal.surface.state.has_value()) << "the extension asks, not the window";

    // Closing the window and quitting count its unsaved changes; no draft keeps them.
    EXPECT_TRUE(o.has_unrestorable_changes(w.cx.app()));
    // The close has to be held back: the window is still open afterwards and shows its question.
    // Escape then dismisses the question, so that the steps below can reach the tab menu again.
    w.window.simulate_close();
    w.cx.run_until_parked();
    ASSERT_TRUE(w.window.is_open());
    ASSERT_TRUE(o.modal.surface.state.has_value());
    const auto* question = std::get_if<app::dialogs::TextPromptModal>(&*o.modal.surface.state);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title, "Close Window");
    w.window.simulate_keystrokes("escape");
    w.cx.run_until_parked();

    w.in_window([&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& cx) {
        app::window::handle_custom_event(self, host.sink, custom_event("update", 1, { { "dirty", false } }), window, cx);
    });
    // Dirty is the only field the update changed, so the editor's flag alone decides whether the
    // window has changes to ask about.
    EXPECT_FALSE(o.has_unrestorable_changes(w.cx.app()));
    host.posted.clear();
    menu_item(custom, 2);
    EXPECT_EQ(host.posted, (std::vector<Value> { sent_action(1, "close") })) << "a clean one goes to its extension too";
    w.in_window([&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& cx) {
        app::window::handle_custom_event(self, host.sink, custom_event("closed", 1), window, cx);
    });
    EXPECT_FALSE(place(o, custom));
}

// Two editors of one host, of which only handle 1 is dirty, show that both tabs close and that
// just one of them leaves a warning.
TEST(CustomEditorTabs, TheTabsOfAHostThatExitedCloseWithAWarningForUnsavedOnes)
{
    app::window::fixtures::OpenWindow w;
    // Held by pointer so that the host can be destroyed in the middle of the test.
    auto host = std::make_unique<Host>();
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        app::window::handle_custom_event(o, host->sink, open_event(1, 1, false, true), window, cx);
        app::window::handle_custom_event(o, host->sink, open_event(2, 2, false, false), window, cx);
        EXPECT_EQ(o.webviews.custom.size(), 2u);
    });
    // This drops the test's reference to the sink without any "closed" event, so the window has to
    // notice by itself that the host has gone.
    host.reset();
    w.settle([&] { return w.view.read(w.cx.app()).webviews.custom.empty(); });
    const Ostrel& o = w.view.read(w.cx.app());
    EXPECT_TRUE(o.webviews.custom.empty());
    for (const auto& pane : o.panes.panes)
        for (const auto& tab : pane.tabs)
            EXPECT_FALSE(std::holds_alternative<app::state::WebviewContent>(tab.content));
    // Both editors name the same path, so a warning for the clean one would read the same and make
    // the count 2.
    std::size_t warnings = 0;
    for (const auto& notice : o.notices.queue())
        if (notice.text.find("The extension stopped with unsaved changes in /work/notes.fixture.") == 0)
            ++warnings;
    EXPECT_EQ(warnings, 1u) << "only the dirty one";
}

// Every case opens its own tab, presses the key, runs the command by name and closes the tab. Both
// ways must send the same single action, or nothing where the tab's flags do not offer it.
TEST(CustomEditorTabs, TheToolbarsActionsHaveKeysThatSendOnlyWhatTheTabOffers)
{
    app::window::fixtures::OpenWindow w;
    Host host;
    // A custom document that saves, backs up and allows several views; a text-based editor
    // that only saves and allows several views; an editor that offers nothing but showing.
    Value custom = { { "text", false }, { "editable", true }, { "backup", true }, { "multiple", true } };
    // A text-based editor is refused "saveAs" and "revert" although it is editable, so those two
    // keys depend on "text" as well as on "editable".
    Value text = { { "text", true }, { "editable", true }, { "backup", false }, { "multiple", true } };
    Value bare = { { "text", false }, { "editable", false }, { "backup", false }, { "multiple", false } };
    struct Case {
        const char* keys;
        const char* command;
        Value flags;
        const char* sent; // none: the key does nothing on that tab
    } cases[] = {
        { "ctrl-shift-e", "custom-editor-show", custom, "show" },
        { "ctrl-\\", "custom-editor-new-view", custom, "another" },
        { "ctrl-shift-s", "custom-editor-save-copy", custom, "saveAs" },
        { "ctrl-shift-r", "custom-editor-revert", custom, "revert" },
        { "ctrl-shift-b", "custom-editor-backup", custom, "backup" },
        { "ctrl-\\", "custom-editor-new-view", text, "another" },
        { "ctrl-shift-s", "custom-editor-save-copy", text, nullptr }, // the text editor's own save covers it
        { "ctrl-shift-r", "custom-editor-revert", text, nullptr },
        { "ctrl-shift-b", "custom-editor-backup", text, nullptr },
        { "ctrl-shift-e", "custom-editor-show", bare, "show" },
        { "ctrl-\\", "custom-editor-new-view", bare, nullptr },
        { "ctrl-shift-s", "custom-editor-save-copy", bare, nullptr },
    };
    // Handles rise by one with each case, from 1 to 12, so no case can be answered by the tab of
    // an earlier one.
    std::uint64_t handle = 0;
    for (const auto& c : cases) {
        ++handle;
        std::uint64_t id = 0;
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
            // Only the fields every case shares are set here; the loop below adds the four flags
            // of the case. The event carries no "dirty" and no "preview".
            Value open = custom_event("open", handle, { { "viewType", "fixture.lines" }, { "path", "/work/notes.fixture" }, { "column", 1 } });
            for (auto& [key, value] : c.flags.items())
                open[key] = value;
            app::window::handle_custom_event(o, host.sink, open, window, cx);
            id = *app::window::custom_editor_tab(o, host.sink, handle);
        });
        // Cleared after the open, so that only what the key sends is compared.
        host.posted.clear();
        w.window.simulate_keystrokes(c.keys);
        w.cx.run_until_parked();
        // Stays empty when the case names no action, and the comparison then demands that nothing
        // at all was sent.
        std::vector<Value> expected;
        if (c.sent)
            expected.push_back(sent_action(handle, c.sent));
        EXPECT_EQ(host.posted, expected) << c.keys << " on " << c.flags.dump();
        // The palette runs the same command.
        host.posted.clear();
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) { app::window::run_command(o, c.command, window, cx); });
        EXPECT_EQ(host.posted, expected) << c.command << " on " << c.flags.dump();
        // The tab must go before the next case, and after the last one the check below the loop
        // needs a window without a custom editor.
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
            app::window::handle_custom_event(o, host.sink, custom_event("closed", handle), window, cx);
            EXPECT_FALSE(place(o, id));
        });
    }
    // Outside a custom editor the keys do nothing.
    host.posted.clear();
    w.window.simulate_keystrokes("ctrl-shift-e");
    w.cx.run_until_parked();
    EXPECT_TRUE(host.posted.empty());
}

// The page's key filter is played by hand: its result is put into the tab's state, and the
// editor's host must hear the matching action just as if the window had got the key.
TEST(CustomEditorTabs, TheKeysItsPageHandsOverRunAsTheTabsOwnAndCtrlWClosesIt)
{
    app::window::fixtures::OpenWindow w;
    // Two hosts keep the ways apart: what goes to the page's own host lands in page_host, so a
    // message in host.posted must have come by way of the custom editor.
    Host host, page_host;
    // What the page's key filter hands over for a chord, and what the editor's host then hears.
    const struct {
        const char* input;
        const char* sent;
    } cases[] = { { "save", "save" }, { "revert", "revert" }, { "backup", "backup" }, { "close", "close" } };
    std::uint64_t handle = 0;
    for (const auto& c : cases) {
        ++handle;
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
            app::window::handle_custom_event(o, host.sink, open_event(handle, 1, false), window, cx);
            std::uint64_t id = *app::window::custom_editor_tab(o, host.sink, handle);
            auto page = std::make_shared<app::window::WebviewTabState>();
            page->host = page_host.sink; // the page's own events go there
            page->pending_input = c.input;
            // The page is stored under the id of the custom editor's tab. That shared id is what
            // links the input left by the page with the host of the editor.
            o.webviews.tabs[id] = page;
        });
        host.posted.clear();
        // Nothing in the setup runs the pending input. The test's clock is moved on by 40 ms, and
        // by then the window must have picked it up.
        w.cx.advance_clock(std::chrono::milliseconds(40));
        w.cx.run_until_parked();
        EXPECT_EQ(host.posted, (std::vector<Value> { sent_action(handle, c.sent) })) << c.input;
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
            app::window::handle_custom_event(o, host.sink, custom_event("closed", handle), window, cx);
        });
    }
}

// The custom editor and a text editor show the same file in two panes. The test counts snapshots:
// one when the document opens, none for idle frames, and one more after a typed change.
TEST(CustomEditorTabs, ATextBasedEditorsHostHearsOfEachChangeOfItsDocument)
{
    app::window::fixtures::OpenWindow w;
    Host host;
    namespace fs = std::filesystem;
    // The folder is resolved to its canonical path, so that a link in the temporary path cannot
    // give the file two names; the editors are matched through this path.
    fs::path file = fs::canonical(w.place.path()) / "notes.txt";
    std::ofstream(file) << "one\n";
    std::uint64_t id = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        app::window::handle_custom_event(o, host.sink,
            custom_event("open", 3, { { "viewType", "pub.text" }, { "path", file.string() }, { "column", 2 }, { "preview", true },
                                      { "text", true }, { "editable", true } }),
            window, cx);
        id = *app::window::custom_editor_tab(o, host.sink, 3);
        // The file opens in pane 0 while the custom editor sits in column 2, which is pane 1, so
        // neither takes the other's place.
        app::window::open_editor_file(o, 0, file, false, window, cx);
    });
    // Reads the whole record anew on each call and leaves other actions out. The record is not
    // cleared in this test, so the number of snapshots only grows.
    auto snapshots = [&] {
        std::vector<Value> out;
        for (const auto& event : host.posted)
            if (event.value("action", std::string()) == "snapshot") {
                EXPECT_EQ(event.value("handle", std::uint64_t(0)), 3u);
                out.push_back(event["snapshot"]);
            }
        return out;
    };
    w.settle([&] { return !snapshots().empty(); });
    ASSERT_EQ(snapshots().size(), 1u) << "once the document is open";
    EXPECT_EQ(snapshots()[0].value("text", std::string()), "one\n");
    // The fallback is the opposite of the expected value, here and for the changed document below,
    // so a snapshot without "isDirty" fails too.
    EXPECT_EQ(snapshots()[0].value("isDirty", true), false);
    // Frames without a change send nothing more.
    w.settle([] { return false; });
    EXPECT_EQ(snapshots().size(), 1u);

    // A change typed in the text editor: the host gets the new text, and the tab is kept.
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        for (auto& [editor, document] : o.editors.documents)
            document.view.update(cx.app(), [&](ui_base::input::state::EditorState& s, auto& c) {
                // The empty range puts the "x" at the start, which turns "one\n" into "xone\n".
                s.replace_text_in_range(gui::Utf16Range {}, "x", window, c);
            });
    });
    w.settle([&] { return snapshots().size() > 1; });
    ASSERT_EQ(snapshots().size(), 2u);
    EXPECT_EQ(snapshots()[1].value("text", std::string()), "xone\n");
    EXPECT_EQ(snapshots()[1].value("isDirty", false), true);
    EXPECT_NE(snapshots()[1].value("revision", std::string()), snapshots()[0].value("revision", std::string()));
    const Ostrel& o = w.view.read(w.cx.app());
    auto where = place(o, id);
    ASSERT_TRUE(where);
    // The tab was opened as a preview, and no "update" came from its host: the change to the
    // shared document alone has made it permanent.
    EXPECT_FALSE(o.panes.panes[where->first].tabs[where->second].preview);
}

// First the session is saved with two editors, then a restart is played in the same window: the
// tabs close, the saved one is put back by hand, and the host reopens its editor under the token
// the tab was given.
TEST(CustomEditorTabs, TheSessionKeepsTabsItsExtensionCanOpenAgainAndTheirEditorsTakeTheirPlaceBack)
{
    app::window::fixtures::OpenWindow w;
    Host host;
    std::string file = (w.place.path() / "kept.fixture").string();
    std::ofstream(file) << "base\n";
    // A session's tabs are of several kinds; this picks out the webview ones, pane by pane.
    auto saved_tabs = [](const app::state::WindowSession& session) {
        std::vector<app::state::WebviewTab> out;
        for (const auto& pane : session.panes)
            for (const auto& saved : pane.tabs)
                if (const auto* webview = std::get_if<app::state::WebviewTab>(&saved))
                    out.push_back(*webview);
        return out;
    };
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        // The host names the editor's extension; an editor no extension is known for is not kept.
        app::window::handle_custom_event(o, host.sink,
            custom_event("open", 1, { { "viewType", "pub.lines" }, { "path", file }, { "column", 2 }, { "owner", "pub.ext" } }), window, cx);
        // The same as the first editor but for its column and the missing "owner", so the missing
        // owner is what keeps it out of the session.
        app::window::handle_custom_event(o, host.sink,
            custom_event("open", 2, { { "viewType", "pub.lines" }, { "path", file }, { "column", 1 } }), window, cx);
        auto kept = saved_tabs(o.session_snapshot());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].owner, "pub.ext");
        EXPECT_EQ(kept[0].view_type, "pub.lines");
        EXPECT_EQ(kept[0].title, "kept.fixture");
        EXPECT_EQ(app::window::saved_custom_editor_path(kept[0]), std::optional<std::string>(file));
    });

    // The next start: the saved tab waits under a fresh token for its file's editor.
    app::state::WebviewTab saved = saved_tabs(w.view.read(w.cx.app()).session_snapshot()).at(0);
    std::uint64_t waiting = 0;
    std::string token;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        app::window::handle_custom_event(o, host.sink, custom_event("closed", 1), window, cx);
        app::window::handle_custom_event(o, host.sink, custom_event("closed", 2), window, cx);
        app::state::PaneTab tab;
        tab.id = waiting = o.panes.take_tab_id();
        // The new tab carries only its id and its saved form, without live content.
        // restore_webview_tabs is what gives it a placeholder.
        tab.saved = saved;
        o.panes.panes[1].tabs.push_back(std::move(tab));
        app::window::restore_webview_tabs(o, window, cx);
        // This reference is good until the editor with handle 9 opens, which takes the placeholder
        // out of the map. It must not be used after that.
        auto& placeholder = *o.webviews.tabs.at(waiting);
        EXPECT_EQ(placeholder.custom_path, std::optional<std::string>(file));
        ASSERT_TRUE(placeholder.restore_token);
        token = *placeholder.restore_token;
        EXPECT_TRUE(placeholder.restore_failed) << "the extension is not installed here";
        // Reset by hand, so that the flag can only be true again if the "restoreFailed" event sets
        // it.
        placeholder.restore_failed = false;

        // The host could not reopen it: the tab says so.
        app::window::handle_custom_event(o, host.sink, { { "kind", "custom" }, { "action", "restoreFailed" }, { "restore", token } }, window, cx);
        EXPECT_TRUE(placeholder.restore_failed);
        placeholder.restore_failed = false;

        // An editor restored under a token no tab waits for closes again.
        host.posted.clear();
        app::window::handle_custom_event(o, host.sink,
            custom_event("open", 8, { { "viewType", "pub.lines" }, { "path", file }, { "column", 2 }, { "restore", std::string(64, 'f') } }),
            window, cx);
        // The editor is turned away: its host is told to close it and no tab is made, although the
        // event has a path and a column like a normal open.
        EXPECT_EQ(host.posted, (std::vector<Value> { sent_action(8, "close") }));
        EXPECT_FALSE(app::window::custom_editor_tab(o, host.sink, 8));

        // The editor reopened under the tab's token takes that tab, in its place, unsaved lines
        // from a backup included.
        auto before = place(o, waiting);
        app::window::handle_custom_event(o, host.sink,
            custom_event("open", 9, { { "viewType", "pub.lines" }, { "path", file }, { "column", 2 }, { "restore", token },
                                      { "owner", "pub.ext" }, { "dirty", true }, { "editable", true } }),
            window, cx);
        // The id is that of the waiting tab, so the editor has moved into it and no second tab was
        // opened.
        EXPECT_EQ(app::window::custom_editor_tab(o, host.sink, 9), std::optional<std::uint64_t>(waiting));
        EXPECT_EQ(place(o, waiting), before);
        EXPECT_FALSE(o.webviews.tabs.count(waiting)) << "the page attaches when the host opens it";
        EXPECT_TRUE(o.webviews.custom.at(waiting).dirty);
        auto kept = saved_tabs(o.session_snapshot());
        ASSERT_EQ(kept.size(), 1u);
        // Saving again gives back an equal entry, so a tab can go through one restart after
        // another without its saved form drifting, even while the editor is dirty.
        EXPECT_EQ(kept[0], saved);
    });
}

TEST(CustomEditorChoice, EditorAssociationsPickTheEditorTheLastMatchingEntryNames)
{
    // The first case rests on two things. Matching ignores case, or "*.FIXTURE" would miss the
    // file. And entries keep the order they are written in: sorted by key, capitals come before
    // small letters, so "*.fixture" would be last and "a.view" would win.
    struct Case {
        const char* associations;
        const char* file;
        std::optional<std::string> view_type;
    } cases[] = {
        { R"({"*.fixture": "a.view", "*.FIXTURE": "b.view"})", "/w/notes.fixture", "b.view" }, // the last match wins
        { R"({"*.fixture": "a.view", "*.txt": "b.view"})", "/w/notes.fixture", "a.view" },
        { R"({"**/docs/*.md": "md.view"})", "/w/docs/readme.md", "md.view" }, // against the whole path
        { R"({"**/docs/*.md": "md.view"})", "/w/other/readme.md", std::nullopt },
        { R"({"*.fixture": "default"})", "/w/notes.fixture", "default" },
        { R"({"*.fixture": 3})", "/w/notes.fixture", std::nullopt }, // not a view type
        { R"([])", "/w/notes.fixture", std::nullopt },
    };
    // None means that no usable entry matched, which is different from the answer "default": that
    // is passed on as a name, and the choice of editor acts on it. A setting that is not an object
    // gives none.
    for (const auto& c : cases)
        EXPECT_EQ(app::window::associated_view_type(*base::json::parse(c.associations), c.file), c.view_type)
            << c.associations << " " << c.file;
}

// One extension offers both editors, so the result depends only on the file and the association
// handed in, not on the order of extensions.
TEST(CustomEditorChoice, AnAssociationChoosesAmongAllEditorsAndDefaultKeepsTheTextEditor)
{
    app::hosts::HostExtension e;
    e.identity = "pub.lines";
    // The first editor names no priority and is taken without an association. The second is an
    // "option" editor whose pattern fits none of the files below, so only an association can bring
    // it up.
    e.package_json = { { "contributes", { { "customEditors", Value::array({
        { { "viewType", "lines.view" }, { "selector", Value::array({ { { "filenamePattern", "*.fixture" } } }) } },
        { { "viewType", "opt.view" }, { "priority", "option" }, { "selector", Value::array({ { { "filenamePattern", "*.other" } } }) } } }) } } } };
    // Each view type gets its command, with ids such as "ostrel.custom.lines.view".
    for (const char* type : { "lines.view", "opt.view" }) {
        app::hosts::ExtensionCommand command;
        command.command_id = std::string("ostrel.custom.") + type;
        e.commands.push_back(command);
    }
    std::vector<app::hosts::HostExtension> installed { e };
    std::vector<std::string> enabled { "pub.lines" };
    struct Case {
        const char* file;
        std::optional<std::string> associated;
        const char* view_type; // none: the text editor
    } cases[] = {
        { "/w/notes.fixture", std::nullopt, "lines.view" },
        { "/w/notes.fixture", "default", nullptr },
        { "/w/notes.fixture", "opt.view", "opt.view" }, // an "option" editor, and whatever its selector says
        { "/w/notes.txt", "lines.view", "lines.view" },
        { "/w/notes.fixture", "missing.view", nullptr }, // no editor of that type: the text editor
    };
    // Both sides become optional strings, so "no custom editor" can be compared like any other
    // answer.
    for (const auto& c : cases) {
        auto choice = app::window::custom_editor_for(installed, enabled, c.file, c.associated);
        EXPECT_EQ(choice ? std::optional<std::string>(choice->view_type) : std::nullopt,
                  c.view_type ? std::optional<std::string>(c.view_type) : std::nullopt)
            << c.file << " " << c.associated.value_or("-");
    }
}

// The user's setting and the folder's own settings file name different editors for the same
// pattern. The name that comes back therefore tells which of the two was used.
TEST(CustomEditorChoice, TheWorkspacesAssociationsCountOnlyInATrustedFolder)
{
    app::window::fixtures::OpenWindow w;
    namespace fs = std::filesystem;
    fs::path folder = fs::canonical(w.place.path());
    fs::create_directories(folder / ".vscode");
    std::ofstream(folder / ".vscode" / "settings.json") << R"({"workbench.editorAssociations": {"*.fixture": "workspace.view"}})";
    fs::path file = folder / "notes.fixture";
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.settings.settings.vscode.configuration["workbench.editorAssociations"] = { { "*.fixture", "user.view" } };
        // The list is emptied so that the folder cannot count as trusted from the start. The
        // settings file is already on disk and still must not be used.
        o.settings.settings.trusted_folders.clear();
        EXPECT_EQ(app::window::file_editor_association(o, file), std::optional<std::string>("user.view"));
        // Nothing else changes between the two lookups, so trust alone moves the answer from
        // "user.view" to "workspace.view".
        o.settings.settings.trusted_folders.push_back(folder);
        EXPECT_EQ(app::window::file_editor_association(o, file), std::optional<std::string>("workspace.view"));
        // With the folder trusted, a file that the pattern does not match has no association at
        // all.
        EXPECT_EQ(app::window::file_editor_association(o, folder / "notes.txt"), std::nullopt);
    });
}

TEST(CustomEditorChoice, TheFirstEnabledExtensionWhoseSelectorMatchesTakesTheFile)
{
    // Builds an extension from its customEditors list and adds one command for each entry, named
    // after the entry's view type.
    auto extension = [](std::string id, Value editors) {
        app::hosts::HostExtension e;
        e.identity = id;
        e.package_json = { { "contributes", { { "customEditors", editors } } } };
        for (const auto& editor : editors) {
            app::hosts::ExtensionCommand command;
            command.command_id = "ostrel.custom." + editor.value("viewType", std::string());
            e.commands.push_back(command);
        }
        return e;
    };
    // The order is part of the test. The first two would win "*.fixture" files if an "option"
    // editor or a disabled extension counted, so "lines.view" can be the answer only when both are
    // passed over.
    std::vector<app::hosts::HostExtension> installed {
        extension("pub.optional", Value::array({ { { "viewType", "opt.view" }, { "priority", "option" },
                                                   { "selector", Value::array({ { { "filenamePattern", "*.fixture" } } }) } } })),
        extension("pub.off", Value::array({ { { "viewType", "off.view" }, { "selector", Value::array({ { { "filenamePattern", "*" } } }) } } })),
        extension("pub.images", Value::array({ { { "viewType", "img.view" }, { "priority", "default" },
                                                 { "selector", Value::array({ { { "filenamePattern", "*.{png,PNG}" } },
                                                                              { { "filenamePattern", "**/art/*.svg" } } }) } } })),
        extension("pub.lines", Value::array({ { { "viewType", "lines.view" },
                                                { "selector", Value::array({ { { "filenamePattern", "*.fixture" } } }) } } })),
    };
    // "Pub.Images" is written in another case than the identity "pub.images" and must still enable
    // it. "pub.off" is left out on purpose of the case with readme.txt.
    std::vector<std::string> enabled { "pub.optional", "Pub.Images", "pub.lines" };
    struct Case {
        const char* file;
        const char* view_type; // none: no custom editor
    } cases[] = {
        { "/w/notes.fixture", "lines.view" }, // the optional editor is only for "Open With"
        { "/w/NOTES.FIXTURE", "lines.view" },
        { "/w/picture.png", "img.view" },
        { "/w/art/logo.svg", "img.view" },
        { "/w/other/logo.svg", nullptr },
        { "/w/readme.txt", nullptr }, // "pub.off" would take everything, but is not enabled
    };
    for (const auto& c : cases) {
        // No association is given, so only the enabled list, the priorities and the selectors
        // decide.
        auto choice = app::window::custom_editor_for(installed, enabled, c.file);
        if (!c.view_type) {
            EXPECT_FALSE(choice) << c.file;
            // Without this the case would go on to the ASSERT below, which requires an editor.
            continue;
        }
        // An ASSERT, because the next line reads through `choice`; a failure ends the test here.
        ASSERT_TRUE(choice) << c.file;
        EXPECT_EQ(choice->view_type, c.view_type) << c.file;
    }
}

} // namespace
