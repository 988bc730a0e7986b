// Custom editor tabs as a host's "custom" events make them, the actions the window sends back
// (Ctrl+S, closing the tab), the tabs of a host that exited, and which installed custom
// editor takes a file for F4.
#include <gtest/gtest.h>

#include "app/chrome/pane_tabs.hpp"
#include "app/hosts/command_host.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/window/custom_editors.hpp"
#include "app/window/keys.hpp"
#include "app/window/tests/window_fixture.hpp"
#include "app/window/webviews.hpp"

namespace {

using app::window::Ostrel;
using base::json::Value;

// Plays the extension host: whatever the window sends through the sink is collected in posted, in
// order. The sink's lambda holds this, so a Host must stay where it was created for as long as its
// sink may be called.
struct Host {
    std::vector<Value> posted;
    std::shared_ptr<app::hosts::HostSink> sink
        = std::make_shared<app::hosts::HostSink>([this](Value event) { posted.push_back(std::move(event)); });
};

// Builds an event as a flat object. The extra fields are written last, so one named "kind",
// "action" or "handle" would replace the argument.
Value custom_event(std::string action, std::uint64_t handle, Value fields = Value::object())
{
    Value event = { { "kind", "custom" }, { "action", std::move(action) }, { "handle", handle } };
    for (auto& [key, value] : fields.items())
        event[key] = value;
    return event;
}

// The message expected back from the window; the tests compare it whole, so an additional field
// would fail them.
Value sent_action(std::uint64_t handle, const char* name) { return { { "kind", "custom" }, { "handle", handle }, { "action", name } }; }

// The path is the same for each tab opened this way, and the warning text checked in the exit test
// depends on it. Columns count from 1: column 2 is pane index 1.
Value open_event(std::uint64_t handle, int column, bool preview, bool dirty = false)
{
    return custom_event("open", handle,
        { { "viewType", "fixture.lines" }, { "path", "/work/notes.fixture" }, { "column", column }, { "preview", preview },
          { "dirty", dirty }, { "text", false }, { "editable", true }, { "backup", true }, { "multiple", false } });
}

// Where the tab with this id is: (pane, index), or none.
std::optional<std::pair<std::size_t, std::size_t>> place(const Ostrel& o, std::uint64_t id) { return o.panes.find_tab(id); }

// Follows one tab from its opening to its closing, with the host having the last word on whether
// it closes.
TEST(CustomEditorTabs, HostEventsOpenMarkAndCloseTheTabInThePaneOfTheirColumn)
{
    app::window::fixtures::OpenWindow w;
    Host host;
    std::uint64_t id = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        // Events for a handle the window does not hold, other than an "open" with a path, change nothing.
        app::window::handle_custom_event(o, host.sink, custom_event("update", 7, { { "dirty", true } }), window, cx);
        // An "open" without a path must not create a tab, even though its handle is new.
        app::window::handle_custom_event(o, host.sink, custom_event("open", 7), window, cx);
        EXPECT_TRUE(o.webviews.custom.empty());

        // Opened as a preview and not dirty, so that the later update can be seen to change both.
        app::window::handle_custom_event(o, host.sink, open_event(7, 2, true), window, cx);
        ASSERT_EQ(o.webviews.custom.size(), 1u);
        // The key of the map is the tab's own id, not the host's handle 7; place() searches by
        // this id.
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
        // The same handle 7 through a different sink: a tab is matched by host and handle
        // together, since two hosts may pick equal numbers.
        app::window::handle_custom_event(o, other.sink, custom_event("closed", 7), window, cx);
        EXPECT_TRUE(place(o, id));

        // A change pins the preview tab and marks it unsaved.
        app::window::handle_custom_event(o, host.sink, custom_event("update", 7, { { "dirty", true } }), window, cx);
        // The tab is looked up again after the event instead of trusting the earlier reference
        // into the tab list.
        const auto& changed = o.panes.panes[1].tabs[place(o, id)->second];
        EXPECT_FALSE(changed.preview);
        app::window::describe_custom_editor_tab(o, changed, info);
        EXPECT_TRUE(info.unsaved);

        // Ctrl+S and closing the tab go to the host, which decides; the tab stays meanwhile.
        app::window::run_command(o, "save", window, cx);
        app::window::run_command(o, "close-tab", window, cx);
        // The whole list is compared, so this also shows that opening and updating the tab sent
        // nothing back to the host.
        EXPECT_EQ(host.posted, (std::vector<Value> { sent_action(7, "save"), sent_action(7, "close") }));
        EXPECT_TRUE(place(o, id));

        // Only this answer from the host removes the tab; the close-tab command above merely asked
        // for it.
        app::window::handle_custom_event(o, host.sink, custom_event("closed", 7), window, cx);
        EXPECT_FALSE(place(o, id));
    });
    // The tab has left its pane at once, while its entry in webviews.custom may go later, so the
    // window is given time to settle.
    w.settle([&] { return w.view.read(w.cx.app()).webviews.custom.empty(); });
    EXPECT_TRUE(w.view.read(w.cx.app()).webviews.custom.empty());
}

// No "closed" event is sent here: the window has to notice by itself that the host is gone.
TEST(CustomEditorTabs, TheTabsOfAHostThatExitedCloseWithAWarningForUnsavedOnes)
{
    app::window::fixtures::OpenWindow w;
    // Held by pointer so that reset() can destroy the host, and its share of the sink with it, in
    // the middle of the test.
    auto host = std::make_unique<Host>();
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        // Handle 1 is dirty in the first pane, handle 2 unchanged in the second, so both panes
        // have a tab to lose and only one deserves a warning.
        app::window::handle_custom_event(o, host->sink, open_event(1, 1, false, true), window, cx);
        app::window::handle_custom_event(o, host->sink, open_event(2, 2, false, false), window, cx);
        EXPECT_EQ(o.webviews.custom.size(), 2u);
    });
    host.reset();
    w.settle([&] { return w.view.read(w.cx.app()).webviews.custom.empty(); });
    const Ostrel& o = w.view.read(w.cx.app());
    EXPECT_TRUE(o.webviews.custom.empty());
    for (const auto& pane : o.panes.panes)
        for (const auto& tab : pane.tabs)
            EXPECT_FALSE(std::holds_alternative<app::state::WebviewContent>(tab.content));
    std::size_t warnings = 0;
    // Looks for notices that start with the sentence. Both tabs have the same path, so a warning
    // for the unchanged tab would raise the count to 2.
    for (const auto& notice : o.notices.queue())
        if (notice.text.find("The extension stopped with unsaved changes in /work/notes.fixture.") == 0)
            ++warnings;
    EXPECT_EQ(warnings, 1u) << "only the dirty one";
}

TEST(CustomEditorChoice, TheFirstEnabledExtensionWhoseSelectorMatchesTakesTheFile)
{
    // Makes an extension with the given customEditors in its manifest and, for each of them, a
    // command named "ostrel.custom." plus the view type, for instance "ostrel.custom.img.view".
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
    // The order matters: the first two entries also match notes.fixture, so taking the first match
    // without regard to priority and enablement would choose one of them instead of lines.view.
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
    // "Pub.Images" differs in case from the installed "pub.images" and must still count as
    // enabled, or the png and svg cases would find no editor.
    std::vector<std::string> enabled { "pub.optional", "Pub.Images", "pub.lines" };
    // NOTES.FIXTURE checks that patterns ignore case. The two logo.svg files differ only in their
    // folder, so the pattern with "art" in it has to be matched against the path and not just the
    // file name.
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
        // For notes.fixture, pub.optional drops out by its priority, pub.off is not enabled and
        // pub.images does not match, which leaves pub.lines; it names no priority and is taken
        // like a default one.
        auto choice = app::window::custom_editor_for(installed, enabled, c.file);
        if (!c.view_type) {
            EXPECT_FALSE(choice) << c.file;
            continue;
        }
        ASSERT_TRUE(choice) << c.file;
        EXPECT_EQ(choice->view_type, c.view_type) << c.file;
    }
}

} // namespace
