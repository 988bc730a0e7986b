// The window's answers to a host's webview events where it cannot embed a page (the test
// platform has no X11 window): the panel is sent to the webview process, and events that
// name no tab of the window change nothing.
#include <gtest/gtest.h>

#include "app/hosts/command_host.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/webviews.hpp"
#include "ui-components/theme/theme.hpp"

namespace {

using app::window::Ostrel;
using base::json::Value;

// The id has 32 hex digits and serves both as the event's "host" and as the "host" inside the
// configuration; the case with a configuration of another panel is the one where the two differ.
const std::string panel = "0123456789abcdef0123456789abcdef";

// Runs a table of events through one window and one sink. The cases share that window and no tab
// may be left behind, so each case starts from the same tabs as the first.
TEST(WebviewEvents, AWindowThatCannotEmbedSendsThePanelToTheProcessAndOpensNoTab)
{
    app::window::fixtures::OpenWindow w;
    std::vector<Value> posted;
    auto sink = std::make_shared<app::hosts::HostSink>([&](Value event) { posted.push_back(std::move(event)); });
    Value config = { { "host", panel }, { "roots", Value::array() }, { "scripts", true } };
    // The two answers differ only in "event": "fallback" hands the panel over, while "closed"
    // reports that the page asked for no longer has a tab.
    auto fallback = Value { { "kind", "webview" }, { "host", panel }, { "data", { { "event", "fallback" } } } };
    auto closed = Value { { "kind", "webview" }, { "host", panel }, { "data", { { "event", "closed" } } } };
    struct Case {
        const char* what;
        Value event;
        // The exact list of values the event must post, in order; an empty list means the event
        // must be met with silence.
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
        // The sink appends to one vector for the whole table, so without this the "fallback" of
        // the first case would still be there when the second expects only "closed".
        posted.clear();
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
            // Counted over both panes before the event, so the check compares against whatever
            // tabs the fixture opened and needs no fixed number.
            std::size_t tabs = o.panes.panes[0].tabs.size() + o.panes.panes[1].tabs.size();
            app::window::handle_webview_event(o, sink, c.event, window, cx);
            EXPECT_EQ(o.panes.panes[0].tabs.size() + o.panes.panes[1].tabs.size(), tabs) << c.what;
            EXPECT_TRUE(o.webviews.tabs.empty()) << c.what;
        });
        // Compares the whole list, so an unexpected extra answer fails as well as a missing one.
        EXPECT_EQ(posted, c.answers) << c.what;
    }
}

// Three saved tabs go through one restore: two with an owner and one without. The checks then
// follow the first tab's fields, the second tab's failure event, an open with an unknown token,
// and what the next session snapshot keeps.
TEST(WebviewRestore, SavedPagesWaitUnderAFreshTokenAndOnlyThoseAnExtensionRestoresAreSaved)
{
    app::window::fixtures::OpenWindow w;
    std::vector<Value> posted;
    auto sink = std::make_shared<app::hosts::HostSink>([&](Value event) { posted.push_back(std::move(event)); });
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        // Adds to pane 0 a tab that carries only its saved record. It returns the id and not a
        // reference, because the next push_back may reallocate the vector of tabs.
        auto add = [&](std::string owner, std::string title) {
            app::state::WebviewTab saved;
            saved.path = app::state::SavedLocation::local_path(w.place.path().string());
            saved.owner = std::move(owner);
            saved.title = std::move(title);
            saved.view_type = "pub.page";
            saved.state = Value { { "n", 1 } };
            app::state::PaneTab tab;
            tab.id = o.panes.take_tab_id();
            tab.saved = saved;
            o.panes.panes[0].tabs.push_back(std::move(tab));
            // The local tab has been moved from by now, so the id is read from the stored one.
            return o.panes.panes[0].tabs.back().id;
        };
        std::uint64_t kept = add("pub.ext", "Saved Page");
        std::uint64_t other = add("pub.ext", "Other Page");
        std::uint64_t unowned = add("", "No Serializer");
        app::window::restore_webview_tabs(o, window, cx);
        auto& tab = *o.webviews.tabs.at(kept);
        // A failed ASSERT returns from this callback only, which is enough to keep the token from
        // being dereferenced below.
        ASSERT_TRUE(tab.restore_token);
        // A token is 64 hex digits where the panel id used here has 32, so the two cannot be
        // equal.
        EXPECT_EQ(tab.restore_token->size(), 64u);
        EXPECT_EQ(tab.restore_token->find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_NE(tab.restore_token, o.webviews.tabs.at(other)->restore_token);
        EXPECT_EQ(tab.owner, std::optional<std::string>("pub.ext"));
        EXPECT_EQ(tab.saved_state, (Value { { "n", 1 } }));
        // No host has opened the page yet, so the tab is known by its token and by no panel id.
        EXPECT_TRUE(tab.panel.empty());
        // The extension is not installed here: nothing will restore it, and the tab says so.
        EXPECT_TRUE(tab.restore_failed);
        // The pair's second part is the index within the pane; the pane itself is taken as 0,
        // where all three tabs were added.
        auto where = o.panes.find_tab(kept);
        ASSERT_TRUE(where);
        const auto& content = std::get<app::state::WebviewContent>(o.panes.panes[0].tabs[where->second].content);
        EXPECT_EQ(content.title, "Saved Page");

        // A host's restoreFailed names the waiting tab by its token.
        auto& second = *o.webviews.tabs.at(other);
        // Cleared by hand because this tab has the same missing extension as the first. If the
        // flag were still set, the check after the event would pass even if the event did nothing.
        second.restore_failed = false;
        // Here "host" carries the restore token, not a panel id.
        app::window::handle_webview_event(o, sink, { { "host", *second.restore_token }, { "action", "restoreFailed" } }, window, cx);
        EXPECT_TRUE(second.restore_failed);
        // An open under a token no tab waits for is closed on the host's side.
        posted.clear();
        // The configuration names the same panel as the event, so the unknown token is what
        // decides the answer and not a mismatch of panels.
        Value config = { { "host", panel }, { "roots", Value::array() } };
        app::window::handle_webview_event(o, sink,
            { { "host", panel }, { "action", "open" }, { "config", config }, { "restore", std::string(64, 'f') } }, window, cx);
        EXPECT_EQ(posted, (std::vector<Value> { { { "kind", "webview" }, { "host", panel }, { "data", { { "event", "closed" } } } } }));

        auto session = o.session_snapshot();
        std::vector<std::string> titles;
        // The snapshot holds saved tabs of several kinds; get_if picks out the webviews, so other
        // tabs of the pane do not disturb the list of titles.
        for (const auto& saved : session.panes[0].tabs)
            if (const auto* webview = std::get_if<app::state::WebviewTab>(&saved))
                titles.push_back(webview->title);
        EXPECT_EQ(titles, (std::vector<std::string> { "Saved Page", "Other Page" })) << "the page without an owner is left out";
        (void)unowned;
    });
}

// A saved page that nothing restores says which panel and what to check, with "Retry"; Retry
// waits for the panel again under a fresh token (and, the extension still missing, fails
// again); a Retry whose tab has gone changes nothing.
TEST(WebviewRestore, AFailedRestoreNamesThePanelAndRetryAsksAgainUnderAFreshToken)
{
    app::window::fixtures::OpenWindow w;
    std::uint64_t id = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) {
        app::state::WebviewTab saved;
        saved.path = app::state::SavedLocation::local_path(w.place.path().string());
        saved.owner = "pub.ext";
        saved.title = "Saved Page";
        saved.view_type = "pub.page";
        app::state::PaneTab tab;
        // The id is also kept outside the callback, since the later steps look the tab up, find
        // its button and retry it by that id.
        tab.id = id = o.panes.take_tab_id();
        tab.saved = saved;
        o.panes.panes[0].tabs.push_back(std::move(tab));
        app::window::restore_webview_tabs(o, window, cx);
        // The new tab was pushed last, so size() - 1 selects it and its message is what the pane
        // draws.
        o.select_tab(0, o.panes.panes[0].tabs.size() - 1, cx);
        cx.notify();
    });
    // This reference is read after the retry and after the second restore, so both must change the
    // entry in place. It is not used once the tab has been removed at the end.
    auto& tab = *w.view.read(w.cx.app()).webviews.tabs.at(id);
    ASSERT_TRUE(tab.restore_failed);
    // A copy, because the retry replaces the token behind the reference.
    std::string first_token = *tab.restore_token;
    w.window.draw();
    // The text of the message and of the button are joined without a space, hence
    // "workspace.Retry".
    EXPECT_EQ(w.window.text_in("webview-restore-failed"),
              "Could not restore Saved Page. Check that the extension is enabled and available in this workspace.Retry");

    // The extension is still not there: asked again, the tab fails again, under a new token.
    w.window.simulate_click(w.window.find("retry-webview:" + std::to_string(id)).bounds.center());
    EXPECT_NE(tab.restore_token, std::optional<std::string>(first_token));
    EXPECT_EQ(tab.restore_token->size(), 64u);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        // The click only puts the tab back to waiting; the failure returns when
        // restore_webview_tabs runs again below.
        EXPECT_FALSE(tab.restore_failed) << "Retry clears the failure";
        EXPECT_TRUE(app::window::retry_webview_restore(o, id) == false) << "nothing to retry while it waits";
    });
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) { app::window::restore_webview_tabs(o, window, cx); });
    EXPECT_TRUE(tab.restore_failed);

    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        EXPECT_FALSE(app::window::retry_webview_restore(o, id + 1000)) << "no such tab";
        // The tab is the last of the pane and was selected, so the active index is moved back to 0
        // to keep it from pointing past the end.
        o.panes.panes[0].tabs.pop_back();
        o.panes.panes[0].active = 0;
        // The restore has just failed again, so this refusal comes from the missing tab and not
        // from a tab that is still waiting.
        EXPECT_FALSE(app::window::retry_webview_restore(o, id)) << "the tab has been closed";
    });
}

} // namespace

namespace {

// Pages read the window's colours under the names VS Code gives them, in a fixed order, each
// as "#rrggbbaa", with the kind of the theme on show.
TEST(WebviewTheme, PagesGetTheColourNamesOfVsCodeAndTheKindOfTheTheme)
{
    app::window::fixtures::OpenWindow w;
    // The list is not alphabetical and is compared as a sequence, so a JSON object that sorted its
    // keys would fail the test, as would a missing or added name.
    const std::vector<std::string> keys { "foreground", "editor-background", "editor-foreground", "focusBorder",
        "button-background", "button-foreground", "dropdown-background", "dropdown-border", "dropdown-foreground",
        "input-background", "input-foreground", "checkbox-border", "checkbox-background", "list-hoverBackground",
        "list-activeSelectionBackground", "list-activeSelectionForeground", "list-inactiveSelectionBackground",
        "menu-background", "menu-foreground", "menu-selectionBackground", "menu-selectionForeground", "font-family",
        "editor-font-family" };
    using ui_components::theme::ThemeMode;
    for (ThemeMode mode : { ThemeMode::Dark, ThemeMode::Light }) {
        // The mode is set in a callback of its own, before the one that reads the theme.
        w.in_window([&](Ostrel&, gui::Window&, gui::Context<Ostrel>& cx) {
            ui_components::theme::Theme::set_mode(mode, cx.app());
        });
        w.in_window([&](Ostrel&, gui::Window&, gui::Context<Ostrel>& cx) {
            const auto& theme = ui_components::theme::Theme::global(cx.app());
            app::window::WebviewTheme given = app::window::webview_theme(cx.app());
            EXPECT_EQ(given.kind, mode == ThemeMode::Dark ? "dark" : "light");
            std::vector<std::string> names;
            for (const auto& [key, value] : given.variables.items()) {
                names.push_back(key);
                // This skips both "font-family" and "editor-font-family", whose values are font
                // names. Their keys are already recorded, so they still count in the order check.
                if (key.ends_with("font-family"))
                    continue;
                const std::string text = value.get<std::string>();
                // Nine characters are the "#" and eight digits, as in "#1e1e1eff"; the digit
                // search below starts at index 1 to pass over the "#".
                EXPECT_EQ(text.size(), 9u) << key;
                EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 1), std::string::npos) << key << " " << text;
            }
            EXPECT_EQ(names, keys);
            using ui_components::theme::ColorSlot;
            // Compared with the theme's own slots in both modes, so values left over from the
            // other mode would show up wherever the colours differ.
            EXPECT_EQ(given.variables["editor-background"], ui_components::theme::format_hex_color(theme.color(ColorSlot::Background)));
            EXPECT_EQ(given.variables["foreground"], ui_components::theme::format_hex_color(theme.color(ColorSlot::Foreground)));
            EXPECT_EQ(given.variables["font-family"], "system-ui");
            EXPECT_EQ(given.variables["editor-font-family"], "monospace");
        });
    }
}

} // namespace
