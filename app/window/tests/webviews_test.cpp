// The window's answers to a host's webview events where it cannot embed a page (the test
// platform has no X11 window): the panel is sent to the webview process, and events that
// name no tab of the window change nothing.
#include <gtest/gtest.h>

#include "app/hosts/command_host.hpp"
#include "app/window/tests/window_fixture.hpp"
#include "app/window/webviews.hpp"

namespace {

using app::window::Ostrel;
using base::json::Value;

// The id that ties an event, its configuration and the expected answers together; an event whose
// configuration names another id must be ignored.
const std::string panel = "0123456789abcdef0123456789abcdef";

// Runs a table of events through handle_webview_event and compares the posted answers; no case may
// add a tab or a webview record.
TEST(WebviewEvents, AWindowThatCannotEmbedSendsThePanelToTheProcessAndOpensNoTab)
{
    app::window::fixtures::OpenWindow w;
    std::vector<Value> posted;
    // The sink writes into posted by reference, so posted is declared first and outlives it.
    auto sink = std::make_shared<app::hosts::HostSink>([&](Value event) { posted.push_back(std::move(event)); });
    Value config = { { "host", panel }, { "roots", Value::array() }, { "scripts", true } };
    auto fallback = Value { { "kind", "webview" }, { "host", panel }, { "data", { { "event", "fallback" } } } };
    auto closed = Value { { "kind", "webview" }, { "host", panel }, { "data", { { "event", "closed" } } } };
    // An empty answers list means that the host must hear nothing at all. The two cases that
    // expect an answer differ in the restore token: an open without one falls back, a restore
    // reports closed.
    struct Case {
        const char* what;
        Value event;
        std::vector<Value> answers;
    } cases[] = {
        { "open", { { "host", panel }, { "action", "open" }, { "config", config }, { "column", 2 } }, { fallback } },
        { "a restore whose tab is gone",
            { { "host", panel }, { "action", "open" }, { "config", config }, { "restore", "token" } }, { closed } },
        { "a configuration of another panel",
            { { "host", panel }, { "action", "open" }, { "config", { { "host", "ffffffffffffffffffffffffffffffff" } } } }, {} },
        { "no configuration", { { "host", panel }, { "action", "open" } }, {} },
        { "a post for no tab", { { "host", panel }, { "action", "post" }, { "value", 1 } }, {} },
        { "a dispose for no tab", { { "host", panel }, { "action", "dispose" } }, {} },
        { "no panel", { { "action", "open" }, { "config", config } }, {} },
    };
    for (const auto& c : cases) {
        // The sink is shared by all cases, so answers from the previous case would otherwise be
        // counted here.
        posted.clear();
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
            // Both panes are summed, so a tab opened in either one is noticed, such as the second
            // column that the first case asks for.
            std::size_t tabs = o.panes.panes[0].tabs.size() + o.panes.panes[1].tabs.size();
            app::window::handle_webview_event(o, sink, c.event, window, cx);
            EXPECT_EQ(o.panes.panes[0].tabs.size() + o.panes.panes[1].tabs.size(), tabs) << c.what;
            EXPECT_TRUE(o.webviews.tabs.empty()) << c.what;
        });
        // Compares the whole list, so a repeated or additional answer fails too.
        EXPECT_EQ(posted, c.answers) << c.what;
    }
}

} // namespace
