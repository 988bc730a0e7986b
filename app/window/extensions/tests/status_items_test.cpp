// Status items of an extension host in the real window, fed by a scripted "status" event
// as a host sends it; their clicks go back to the host's sink.
#include <gtest/gtest.h>

#include "app/window/editor/editor.hpp"
#include "app/window/extensions/status_items.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/hosts/command_host.hpp"
#include "app/window/core/tests/window_fixture.hpp"

namespace {

using app::window::Ostrel;
using Json = nlohmann::json;

// Builds the form that adds or replaces an item. The removal form has no "value" and is written
// out where it is needed.
Json status_event(std::uint64_t handle, Json value) { return { { "kind", "status" }, { "handle", handle }, { "value", std::move(value) } }; }

// Alignment 1 puts the item on the left and 2 on the right. The revision is fixed at 4 so that the
// tests can look for it in the click that comes back.
Json item_value(std::string text, int alignment, double priority, bool clickable)
{
    return { { "text", std::move(text) }, { "tooltip", "" }, { "alignment", alignment }, { "priority", priority }, { "severity", 0 },
             { "busy", false }, { "clickable", clickable }, { "revision", 4 } };
}

TEST(WindowStatusItems, AHostsItemsShowInTheBottomBarAndTheirClicksGoBackToIt)
{
    app::window::fixtures::OpenWindow f;
    std::vector<Json> sent;
    // Hands the result out of the window update, so that a test can check a refused event as well
    // as an accepted one.
    auto apply = [&](std::uint64_t host, const Json& event) {
        base::Result<void> applied;
        f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            applied = app::window::apply_status_event(self.status_items, host, event);
            c.notify();
        });
        return applied;
    };
    // The sink is stored under the same number that apply() passes as the host, which is how a
    // click finds its way back.
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
        self.status_items.hosts[7] = [&](Json event) { sent.push_back(std::move(event)); };
    });
    ASSERT_TRUE(apply(7, status_event(3, item_value("Synced", 1, 1, true))));
    ASSERT_TRUE(apply(7, status_event(4, item_value("First", 1, 9, false))));
    ASSERT_TRUE(apply(7, status_event(5, item_value("Right", 2, 0, false))));
    f.window.draw();
    EXPECT_EQ(f.window.find("left-status:0").id, "left-status:0");
    // Joins the texts drawn under one element. The slashes on both sides make the id match a whole
    // path segment, so "left-status:1" does not match "left-status:10". An id that is not drawn
    // gives an empty string.
    auto text = [&](const char* id) {
        std::string out;
        for (const auto& e : f.window.elements())
            if (e.kind == "text" && (e.global_id + "/").find(std::string("/") + id + "/") != std::string::npos)
                out += e.text;
        return out;
    };
    EXPECT_EQ(text("left-status:0"), "First") << "the higher priority comes first";
    EXPECT_EQ(text("left-status:1"), "Synced");
    EXPECT_EQ(text("right-status:0"), "Right");

    // Both items are clicked, but "First" was sent with `clickable` false, so the single event
    // must carry handle 3 of "Synced".
    f.window.simulate_click(f.window.find("left-status:0").bounds.center());
    f.window.simulate_click(f.window.find("left-status:1").bounds.center());
    f.cx.run_until_parked();
    ASSERT_EQ(sent.size(), 1u) << "only the clickable item answers";
    EXPECT_EQ(sent[0], (Json { { "kind", "statusClick" }, { "handle", 3 }, { "link", nullptr }, { "revision", 4 } }));

    // The same handle again replaces the item; without a value it goes; a bad one changes nothing.
    ASSERT_TRUE(apply(7, status_event(3, item_value("Syncing", 1, 1, true))));
    // It keeps index 1 because its priority of 1 is still below the 9 of "First".
    EXPECT_EQ(text("left-status:1"), "Syncing");
    // The number in the element id is the position in the bar, not the handle: with handle 4 gone,
    // the item of handle 3 moves from index 1 to 0.
    ASSERT_TRUE(apply(7, Json { { "kind", "status" }, { "handle", 4 } }));
    EXPECT_EQ(text("left-status:0"), "Syncing");
    auto bad = apply(7, status_event(6, Json { { "text", "x" } }));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Status item lacks \"tooltip\"");
    // A host that has gone is told nothing.
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) { self.status_items.hosts.erase(7); });
    f.window.simulate_click(f.window.find("left-status:0").bounds.center());
    f.cx.run_until_parked();
    EXPECT_EQ(sent.size(), 1u);
}

// An item with a document selector shows while the active editor's document matches it: by
// language, and again when the document's language changes.
TEST(WindowStatusItems, AnItemWithASelectorShowsWhileTheActiveEditorMatches)
{
    app::window::fixtures::OpenWindow f;
    f.place.write("notes.txt", "text\n");
    f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
        self.panes.layout.active_pane = 0;
        app::window::open_editor_file(self, 0, f.place.path() / "notes.txt", false, w, c);
    });
    // The editor is not there as soon as the open call returns, so the test waits for it. The
    // assertion after this matters because the active editor is dereferenced further down.
    f.settle([&] { return app::window::active_editor(f.view.read(f.cx.app())).has_value(); });
    ASSERT_TRUE(app::window::active_editor(f.view.read(f.cx.app())));
    // Its priority of 1 is above the 0 of "Always", so "Always" is at index 0 while this item is
    // hidden and at index 1 once it shows.
    Json value = item_value("Python only", 1, 1, false);
    value["selector"] = Json::array({ Json { { "language", "python" }, { "scheme", "file" } } });
    // No sink is registered for host 7: applying an event does not need one, only a click does.
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        ASSERT_TRUE(app::window::apply_status_event(self.status_items, 7, status_event(3, value)));
        ASSERT_TRUE(app::window::apply_status_event(self.status_items, 7, status_event(4, item_value("Always", 1, 0, false))));
        c.notify();
    });
    f.window.draw();
    EXPECT_EQ(f.window.text_in("left-status:0"), "Always");
    EXPECT_FALSE(f.window.try_find("left-status:1")) << "a plain-text document does not match";
    // No new status event is sent. The document's language is changed in place and a redraw asked
    // for, which is enough for the selector to be matched again.
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        auto* document = self.editors.documents.find(*app::window::active_editor(self));
        document->language = "python";
        c.notify();
    });
    f.window.draw();
    EXPECT_EQ(f.window.text_in("left-status:0"), "Python only");
    EXPECT_EQ(f.window.text_in("left-status:1"), "Always");
}

// A language host's items come through the shared dispatcher, apart from a command host's
// items of the same number, and their clicks go back to that host.
TEST(WindowStatusItems, ALanguageHostsItemsReachTheBarAndTheirClicksGoBack)
{
    app::window::fixtures::OpenWindow f;
    std::vector<base::json::Value> posted;
    // The test's own reference stands for the running host: resetting it below is what makes the
    // host's item go.
    auto sink = std::make_shared<app::hosts::HostSink>([&](base::json::Value event) { posted.push_back(std::move(event)); });
    f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
        // Both events use host 3 and handle 1, yet neither replaces the other. Priorities 5 and 0
        // put the language host's item first.
        ASSERT_TRUE(app::window::apply_status_event(self.status_items, 3, status_event(1, item_value("Command host", 1, 0, false))));
        // The event goes through text to turn the test's JSON type into the one the dispatcher
        // takes.
        app::window::dispatch_host_window_event(self, 3, sink,
            base::json::Value::parse(status_event(1, item_value("Language host", 1, 5, true)).dump()), w, c);
    });
    EXPECT_EQ(f.window.text_in("left-status:0"), "Language host");
    EXPECT_EQ(f.window.text_in("left-status:1"), "Command host");
    f.window.simulate_click(f.window.find("left-status:0").bounds.center());
    f.cx.run_until_parked();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["kind"], "statusClick");
    EXPECT_EQ(posted[0]["handle"], 1);
    EXPECT_TRUE(posted[0]["link"].is_null());
    EXPECT_EQ(posted[0]["revision"], 4);

    // The host ends (its extension was uninstalled): its item leaves the bar, the other host's stays.
    sink.reset();
    // Dropping the sink does not redraw anything, so the view is notified and the test then waits
    // until one item is left.
    f.in_window([](Ostrel&, gui::Window&, gui::Context<Ostrel>& c) { c.notify(); });
    f.settle([&] { return f.view.read(f.cx.app()).status_items.items.size() == 1; });
    EXPECT_EQ(f.window.text_in("left-status:0"), "Command host");
    EXPECT_FALSE(f.window.try_find("left-status:1"));
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
        // The size is asserted first because the next line indexes the list.
        ASSERT_EQ(self.status_items.items.size(), 1u);
        EXPECT_EQ(self.status_items.items[0].host, 3u);
    });
}

} // namespace

