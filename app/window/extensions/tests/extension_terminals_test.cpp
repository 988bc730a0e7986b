// Terminals of extension hosts in a real window: hosts are recording sinks with catalogs, the
// terminals real pseudo-terminal sessions and programs (cat, bash).
#include <gtest/gtest.h>

#include "app/hosts/tests/recording_host.hpp"
#include "app/window/extensions/extension_terminals.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/viewers/terminal_profiles.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"

namespace {

namespace fs = std::filesystem;
using app::hosts::testing::RecordingHost;
using app::window::Ostrel;
using base::json::Value;

// A window with one trusted folder, and the steps the tests take with it. The helpers dispatch
// every host's events under the number 1, so the hosts of a test are told apart by their sinks.
struct TerminalsWindow {
    app::window::fixtures::OpenWindow w;
    // The path is canonical because tests compare it as text with a session's directory, and a
    // symbolic link in the temporary path would make the two differ. It is read from w, which must
    // stay declared before it.
    fs::path root { fs::canonical(w.place.path()) };

    TerminalsWindow()
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders = { root }; });
    }
    void announce(RecordingHost& host, bool trusted)
    {
        // Trusted and untrusted hosts get the same root, so a difference in how they are treated
        // comes from the trusted flag alone.
        Value catalog { { "kind", "catalog" }, { "catalog", { { "extensions", Value::array() }, { "commands", Value::array() },
            { "documents", Value::array() }, { "root", root.string() }, { "language", false }, { "trusted", trusted } } } };
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            app::window::dispatch_host_window_event(o, 1, host.sink, catalog, window, c);
        });
    }
    void send(RecordingHost& host, const std::string& action, Value data)
    {
        // A terminal is named in data either by its id or by the request number its host chose in
        // "create". The event is handled within this call, so tests read sessions and messages
        // right after it.
        Value event { { "kind", "terminal" }, { "action", action }, { "data", std::move(data) } };
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            app::window::dispatch_host_window_event(o, 1, host.sink, event, window, c);
        });
    }
    const Ostrel& ostrel() { return w.view.read(w.cx.app()); }
    // The index is a position in the window's list, not a terminal id, and it shifts when an
    // earlier terminal closes. The reference must not be kept over a step that may remove the
    // session; at() throws when there is none.
    app::terminal::TerminalSession& session(std::size_t i) { return *w.view.read(w.cx.app()).terminals.sessions.at(i); }
    std::string screen(std::size_t i)
    {
        // Each row ends with a line break, so a search finds a text only where it stands within
        // one row.
        return session(i).with_screen([](const app::terminal::TerminalScreen& term) {
            std::string out;
            for (int row = 0; row < term.rows(); ++row)
                out += term.row_text(row) + "\n";
            return out;
        });
    }
    // One run of the window's frame duties, then a drawing.
    void frame()
    {
        // The clock moves first so that timed work falls due, then the queued tasks run, and the
        // drawing comes last to show what they changed.
        w.cx.advance_clock(std::chrono::milliseconds(40));
        w.cx.run_until_parked();
        w.window.draw();
    }
    void sync()
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { app::window::sync_extension_terminals(o); });
    }
    // The newest terminals snapshot the host received.
    static Value snapshot(const RecordingHost& host)
    {
        // The search runs from the end and skips messages of other kinds, such as
        // terminalProvider, which may have come later. Without a snapshot the result is a null
        // Value.
        for (auto it = host.received.rbegin(); it != host.received.rend(); ++it)
            if ((*it)["kind"] == "terminals")
                return *it;
        return Value();
    }
};

TEST(ExtensionTerminals, APseudoTerminalShowsWhatItsHostWritesAndHandsBackWhatIsTyped)
{
    TerminalsWindow t;
    // Both hosts are trusted, so what the second may not do below follows from its not being the
    // creator.
    RecordingHost creator, other;
    t.announce(creator, true);
    t.announce(other, true);
    t.send(creator, "create", Value { { "request", 1 }, { "pty", true }, { "name", "Fixture Pseudo" } });
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    EXPECT_TRUE(t.session(0).is_pseudo());
    // The create event named no directory, so the session takes the root from its host's catalog.
    EXPECT_EQ(t.session(0).cwd(), t.root.string());
    std::uint64_t id = t.session(0).id();

    Value mine = TerminalsWindow::snapshot(creator)["items"][0];
    EXPECT_EQ(mine["request"], 1);
    EXPECT_EQ(mine["name"], "Fixture Pseudo");
    EXPECT_EQ(mine["dimensions"], (Value { { "columns", 100 }, { "rows", 20 } }));
    // The other host learns that the terminal exists and its id, but the creator's request number,
    // the size and the typed input stay null for it.
    Value theirs = TerminalsWindow::snapshot(other)["items"][0];
    EXPECT_EQ(theirs["id"], id);
    EXPECT_TRUE(theirs["request"].is_null() && theirs["dimensions"].is_null() && theirs["input"].is_null());

    // Only the creator writes into it, by id or by its request before it knows the id.
    t.send(creator, "ptyWrite", Value { { "request", 1 }, { "text", "hello from the host\r\n" } });
    // The id is the right one, so the text is kept out because of the host that sent it.
    t.send(other, "ptyWrite", Value { { "id", id }, { "text", "intruder" } });
    t.send(creator, "ptyName", Value { { "id", id }, { "request", 1 }, { "name", "Renamed" } });
    EXPECT_NE(t.screen(0).find("hello from the host"), std::string::npos) << t.screen(0);
    EXPECT_EQ(t.screen(0).find("intruder"), std::string::npos) << t.screen(0);
    EXPECT_EQ(t.session(0).title(), "Renamed");

    // Typed keys go to the creator once; an unchanged window sends nothing more.
    ASSERT_TRUE(t.session(0).write("ls\r"));
    t.sync();
    EXPECT_EQ(TerminalsWindow::snapshot(creator)["items"][0]["input"], (Value { "ls\r" }));
    // The first sync handed the input over. A second one with nothing new must add no message, so
    // the count stays as it is.
    std::size_t received = creator.received.size();
    t.sync();
    EXPECT_EQ(creator.received.size(), received);

    t.send(creator, "ptyExit", Value { { "id", id }, { "request", 1 }, { "code", 7 } });
    Value last = TerminalsWindow::snapshot(creator);
    // The ended terminal leaves items and is reported under ended, with both its id and its
    // request so the creator can match it. The code is the 7 the host sent, and pid is null
    // because no process stood behind it.
    EXPECT_TRUE(last["items"].empty());
    EXPECT_EQ(last["ended"], (Value { { { "id", id }, { "request", 1 }, { "pid", nullptr }, { "code", 7 } } }));
}

TEST(ExtensionTerminals, ActionsOnATerminalComeOnlyFromItsCreatorOrForTheUsersOwnFromATrustedHost)
{
    TerminalsWindow t;
    RecordingHost creator, other, untrusted;
    t.announce(creator, true);
    t.announce(other, true);
    t.announce(untrusted, false);
    t.send(creator, "create", Value { { "request", 4 }, { "pty", false }, { "shell", "/bin/cat" }, { "cwd", "." } });
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    std::uint64_t created = t.session(0).id();
    // This session is spawned here and put into the window's list without a create event, so no
    // host is its creator and it counts as the user's own. Its id, 900, is what the cases below
    // address.
    app::terminal::ShellStart start;
    start.id = 900;
    start.cwd = t.root.string();
    start.options = nlohmann::json { { "shell", "/bin/cat" } };
    auto own = app::terminal::TerminalSession::spawn(start);
    ASSERT_TRUE(own) << own.error().chain();
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.terminals.sessions.push_back(std::move(*own)); });

    // terminal is the id put into the event, while index is the position used to read the screen.
    // Each text is different, so its presence shows which host got through.
    struct Case {
        const char* what;
        RecordingHost& host;
        std::uint64_t terminal;
        std::size_t index;
        const char* text;
        bool arrives;
    } cases[] = {
        { "another host on a created terminal", other, created, 0, "from-other", false },
        { "the creator", creator, created, 0, "from-creator", true },
        { "a trusted host on the user's terminal", other, 900, 1, "user-other", true },
        { "an untrusted host on the user's terminal", untrusted, 900, 1, "user-untrusted", false },
    };
    // The request here is 11, not the 4 the creator's terminal was made with: the id picks the
    // terminal, and the request comes back in failed when the action is refused.
    for (const Case& c : cases)
        t.send(c.host, "send", Value { { "id", c.terminal }, { "request", 11 }, { "text", c.text } });
    // cat echoes in its own time, so the test waits for the two texts that must arrive.
    // "from-other" went to the same terminal before "from-creator", so it would be on the screen
    // by then.
    t.w.settle([&] { return t.screen(0).find("from-creator") != std::string::npos && t.screen(1).find("user-other") != std::string::npos; });
    for (const Case& c : cases)
        EXPECT_EQ(t.screen(c.index).find(c.text) != std::string::npos, c.arrives) << c.what << "\n" << t.screen(c.index);
    EXPECT_EQ(t.ostrel().notices.status_text(), app::window::terminals_need_trust);
    Value refused = untrusted.last();
    EXPECT_EQ(refused["kind"], "terminals");
    EXPECT_EQ(refused["failed"], 11);
    // The refusal also lists no terminals, so an untrusted host does not learn from it which ones
    // are open.
    EXPECT_TRUE(refused["items"].empty());

    // Another host cannot close the creator's terminal; the creator can, and the active
    // terminal stays the same one.
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.terminals.selected = 1; });
    t.send(other, "dispose", Value { { "id", created } });
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 2u);
    // The creator names its terminal by request alone here, without the id.
    t.send(creator, "dispose", Value { { "request", 4 } });
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    // selected is an index. The user's terminal stood at 1, and with the one at 0 removed it
    // stands at 0, so the index must go down for the same terminal to stay active.
    EXPECT_EQ(t.ostrel().terminals.selected, 0u);
    EXPECT_EQ(t.session(0).id(), 900u);
}

TEST(ExtensionTerminals, AFolderOutsideTheTrustedFoldersOrOneThatIsMissingIsRefused)
{
    TerminalsWindow t;
    RecordingHost host;
    t.announce(host, true);
    // This directory exists, so its refusal comes from the missing trust and not from the path.
    // The second case is the reverse: a path that cannot be opened.
    base::testing::TempDir outside;
    const std::pair<std::string, const char*> cases[] = {
        { outside.path().string(), "Trust the terminal directory first" },
        { "missing-folder", "No such file or directory" },
    };
    std::uint64_t request = 0;
    for (const auto& [cwd, message] : cases) {
        // Each case takes a new request number, 1 and then 2, so the failed value checked below
        // cannot be left over from the case before.
        t.send(host, "create", Value { { "request", ++request }, { "pty", true }, { "cwd", cwd } });
        EXPECT_TRUE(t.ostrel().terminals.sessions.empty()) << cwd;
        EXPECT_EQ(host.last()["failed"], request) << cwd;
        ASSERT_FALSE(t.ostrel().notices.queue().empty());
        // The notice of the first case may still be queued, so the newest one is read.
        EXPECT_NE(t.ostrel().notices.queue().back().text.find(message), std::string::npos) << t.ostrel().notices.queue().back().text;
    }
}

TEST(ExtensionTerminals, ABashTerminalReportsItsCommandsAndTheExtensionsEnvironmentToItsCreator)
{
    TerminalsWindow t;
    RecordingHost host;
    t.announce(host, true);
    // The environment is sent before the terminal is created, because a process gets its variables
    // when it starts. Values are pairs of a name and a change, and the pair with type 9 must not
    // keep the good one from arriving.
    t.send(host, "environment", Value { { "extension", "fixture.terminals" },
        { "values", Value::array({ Value::array({ "OSTREL_FIXTURE", { { "type", 1 }, { "value", "from-extension" } } }),
                                   Value::array({ "BAD", { { "type", 9 }, { "value", "x" } } }) }) } });
    // A home of its own, so that no startup file of the machine's user runs.
    base::testing::TempDir home;
    t.send(host, "create", Value { { "request", 1 }, { "pty", false }, { "shell", "/bin/bash" }, { "env", { { "HOME", home.path().string() } } } });
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    // The text is sent without waiting for a prompt; the pseudo-terminal holds it until bash reads
    // its input.
    t.send(host, "send", Value { { "request", 1 }, { "text", "printenv OSTREL_FIXTURE" } });
    std::vector<Value> events;
    // Every snapshot carries the events since the one before; bash takes its time to start.
    auto ended = [&] {
        t.sync();
        // The list is built again from all received messages on each call. Adding to the old one
        // would count the earlier events twice.
        events.clear();
        for (const auto& received : host.received)
            if (received["kind"] == "terminals")
                for (const auto& item : received["items"])
                    if (item["events"].is_array())
                        events.insert(events.end(), item["events"].begin(), item["events"].end());
        return std::any_of(events.begin(), events.end(), [](const Value& e) { return e.contains("code"); });
    };
    // settle() gives up after a while, so up to ten rounds are made for a slow start. The loop
    // stops as soon as an event with an exit code has come.
    for (int i = 0; i < 10 && !ended(); ++i)
        t.w.settle(ended);
    // This must be fatal, since events.back() below needs at least one event.
    ASSERT_FALSE(events.empty()) << t.screen(0);
    std::string output;
    bool started = false;
    for (const auto& e : events) {
        started = started || (e.contains("line") && e["line"] == "printenv OSTREL_FIXTURE");
        // Output may come in several pieces, so they are joined before the search; the variable's
        // value could be split between two of them.
        if (e.contains("data"))
            output += e["data"].get<std::string>();
    }
    EXPECT_TRUE(started) << Value(events).dump();
    EXPECT_NE(output.find("from-extension"), std::string::npos) << output;
    // The exit code has to be the last event, after the command line and its output.
    EXPECT_TRUE(events.back()["code"] == 0) << Value(events).dump();
}

TEST(ExtensionTerminals, NewTerminalListsTheTrustedHostsProfilesOnceAndTheChosenOneGoesToItsHost)
{
    TerminalsWindow t;
    auto menu = [&] {
        std::vector<std::string> rows;
        // No open dialog and a dialog of another type both give an empty list, so an empty menu
        // means that no pick is shown.
        const auto& state = t.ostrel().modal.surface.state;
        if (const auto* pick = state ? std::get_if<app::dialogs::OptionPickModal>(&*state) : nullptr)
            for (const auto& option : pick->options)
                rows.push_back(option.label);
        return rows;
    };
    auto open_menu = [&] { t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::open_new_terminal_menu(o, window, c); }); };

    // Without profiles the shell opens at once.
    open_menu();
    EXPECT_TRUE(menu().empty());
    ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
    EXPECT_TRUE(t.ostrel().panes.layout.terminal_visible);

    RecordingHost first, second, untrusted;
    t.announce(first, true);
    t.announce(second, true);
    t.announce(untrusted, false);
    // A profile is a pair of id and label, both text. ["bad"] has no label and [1,"x"] has a
    // number as id, so two of the four are usable here.
    t.send(first, "providers", Value { { "profiles", Value::parse(R"([["one","One"],["shared","Shared First"],["bad"],[1,"x"]])") }, { "links", false } });
    t.send(second, "providers", Value { { "profiles", Value::parse(R"([["shared","Shared Second"],["two","Two"]])") }, { "links", false } });
    t.send(untrusted, "providers", Value { { "profiles", Value::parse(R"([["three","Three"]])") }, { "links", false } });
    open_menu();
    EXPECT_EQ(menu(), (std::vector<std::string> { "Default Shell", "One", "Shared First", "Two" }))
        << "malformed pairs, a repeated id and an untrusted host's profiles are left out";
    // The pick starts on its first row, so three steps down from "Default Shell" pass "One" and
    // "Shared First" and end on "Two".
    t.w.window.simulate_keystrokes("down down down enter");
    t.w.window.draw();
    EXPECT_TRUE(menu().empty());
    // The message carries the profile's id, "two", and not the label that the menu shows.
    EXPECT_EQ(second.last(), (Value { { "kind", "terminalProvider" }, { "action", "profile" }, { "profile", "two" } }));
    EXPECT_EQ(t.ostrel().terminals.sessions.size(), 1u) << "the host starts the profile's terminal itself";

    open_menu();
    t.w.window.simulate_keystrokes("enter");
    t.w.window.draw();
    EXPECT_EQ(t.ostrel().terminals.sessions.size(), 2u) << "Default Shell opens a shell";
    // Neither choice was a profile of the first host, so it must have received no provider message
    // at all.
    for (const auto& message : first.received)
        EXPECT_NE(message.value("kind", std::string()), "terminalProvider");
}

TEST(ExtensionTerminals, HostsFindLinksInTheShownLinesAndAClickOrTheLinkPickOpensThem)
{
    TerminalsWindow t;
    RecordingHost finder, untrusted;
    t.announce(finder, true);
    t.announce(untrusted, false);
    t.send(finder, "create", Value { { "request", 1 }, { "pty", true }, { "name", "Links" } });
    t.send(finder, "ptyWrite", Value { { "request", 1 }, { "text", "see docs/readme.md now\r\n" } });
    // The terminal has to be shown, since lines are asked for only while the pane is visible.
    t.send(finder, "show", Value { { "request", 1 } });
    // The untrusted host offers links before the trusted one does, so its being passed over is not
    // a matter of order.
    t.send(untrusted, "providers", Value { { "profiles", Value::array() }, { "links", true } });
    t.send(finder, "providers", Value { { "profiles", Value::array() }, { "links", true } });
    std::uint64_t id = t.session(0).id();
    // Messages are kept in the order they came, so back() is the newest. They include lines and
    // activate actions alike.
    auto asked = [](const RecordingHost& host) {
        std::vector<Value> out;
        for (const auto& message : host.received)
            if (message["kind"] == "terminalProvider")
                out.push_back(message);
        return out;
    };
    // The pane takes its size in the first frames; the lines it then shows are asked for.
    t.frame();
    t.frame();
    ASSERT_FALSE(asked(finder).empty());
    Value lines = asked(finder).back();
    EXPECT_EQ(lines["action"], "lines");
    EXPECT_EQ(lines["id"], id);
    ASSERT_TRUE(lines["lines"].is_array() && !lines["lines"].empty());
    EXPECT_EQ(lines["lines"][0], "see docs/readme.md now");
    EXPECT_TRUE(asked(untrusted).empty()) << "a host without a trusted root is never asked";
    // The generation names the state of the lines that were sent. Hosts return it with their
    // links, which lets the window tell a late answer from a current one.
    std::uint64_t generation = lines["generation"];
    std::size_t requests = asked(finder).size();
    t.frame();
    EXPECT_EQ(asked(finder).size(), requests) << "unchanged lines are not sent again";
    // This sequence moves the cursor to the top left and writes nothing, so the terminal gets
    // output while its text stays the same.
    t.send(finder, "ptyWrite", Value { { "request", 1 }, { "text", "\x1b[H" } });
    t.frame();
    EXPECT_EQ(asked(finder).size(), requests) << "output that leaves the lines as they were asks nothing";

    // An answer for older lines is dropped; of the current one only the links that fit the row.
    t.send(finder, "links", Value { { "generation", generation - 1 }, { "row", 0 }, { "items", Value::parse(R"([{"handle":1,"start":0,"end":3}])") } });
    // Columns count from 0 and end is exclusive: in "see docs/readme.md now" the path begins at 4
    // and its 14 characters end at 18. The second item runs to 40, past the 22 characters of the
    // line, and the third has no handle to send back, so both are left out.
    t.send(finder, "links", Value { { "generation", generation }, { "row", 0 },
        { "items", Value::parse(R"([{"handle":7,"start":4,"end":18,"tip":"Open the file"},{"handle":8,"start":20,"end":40},{"start":0,"end":3}])") } });
    t.frame();
    EXPECT_EQ(t.w.window.text_in("terminal-link:4"), "docs/readme.md");
    EXPECT_FALSE(t.w.window.try_find("terminal-link:20"));
    EXPECT_NE(t.w.window.text_in("terminal-row:0").find("see docs/readme.md now"), std::string::npos) << "the row reads as before";

    // Holding Ctrl underlines every link at once: the press alone draws the rows again.
    // The link's text is drawn with a line under it, not only styled so.
    auto underlined = [&] {
        bool styled = t.w.window.find("terminal-link:4").style.text.underline.has_value();
        // The whole scene is searched, so this works only while nothing else in the window is
        // drawn underlined.
        bool drawn = t.w.window.scene().dump().find("underline ") != std::string::npos;
        EXPECT_EQ(styled, drawn);
        return styled && drawn;
    };
    EXPECT_FALSE(underlined());
    gui::Modifiers control;
    control.control = true;
    t.w.window.simulate_modifiers_changed(control);
    t.w.window.draw();
    EXPECT_TRUE(underlined()) << "drawn on the press, without waiting for output or a pointer move";
    t.w.window.simulate_modifiers_changed({});
    t.w.window.draw();
    EXPECT_FALSE(underlined());
    // Under the pointer the link is drawn underlined too, until the pointer leaves it.
    t.w.window.simulate_mouse_move(t.w.window.find("terminal-link:4").bounds.center());
    t.frame();
    EXPECT_TRUE(underlined()) << "drawn under the pointer, not only styled";
    auto row = t.w.window.find("terminal-row:0").bounds;
    // Two pixels into the row's corner is over "see", so the pointer is still on the row but no
    // longer on the link.
    t.w.window.simulate_mouse_move(gui::Point<gui::Pixels> { row.origin.x + gui::px(2), row.origin.y + gui::px(2) });
    t.frame();
    EXPECT_FALSE(underlined());

    // The handle is the host's own number for the link, sent back unchanged. A click and the link
    // pick must both end in this same message.
    const Value activate { { "kind", "terminalProvider" }, { "action", "activate" }, { "handle", 7 } };
    t.w.window.simulate_click(t.w.window.find("terminal-link:4").bounds.center());
    t.frame();
    EXPECT_EQ(finder.last(), activate);
    // The click left an equal message, so the list is emptied first; otherwise the check after the
    // pick could pass on the old one.
    finder.received.clear();
    t.w.window.simulate_keystrokes("ctrl-shift-o");
    t.frame();
    const auto& state = t.ostrel().modal.surface.state;
    // pick points into the open dialog's state, so it must not be used once Enter below has closed
    // the dialog.
    const auto* pick = state ? std::get_if<app::dialogs::OptionPickModal>(&*state) : nullptr;
    ASSERT_TRUE(pick);
    ASSERT_EQ(pick->options.size(), 1u);
    EXPECT_EQ(pick->options[0].label, "docs/readme.md");
    t.w.window.simulate_keystrokes("enter");
    t.frame();
    EXPECT_EQ(finder.last(), activate);
    EXPECT_FALSE(t.ostrel().modal.surface.state);

    // New output is a new generation: the old links go and the lines are asked for again.
    t.send(finder, "ptyWrite", Value { { "request", 1 }, { "text", "\x1b[Hchanged\x1b[K" } });
    t.frame();
    EXPECT_FALSE(t.w.window.try_find("terminal-link:4"));
    // The sequences before and after "changed" go to the top left and clear the rest of the row,
    // so nothing of the old line is left in what the host is asked about.
    Value again = asked(finder).back();
    EXPECT_GT(again["generation"].get<std::uint64_t>(), generation);
    EXPECT_EQ(again["lines"][0], "changed");

    // A hidden pane cancels the hosts' work.
    t.w.window.simulate_keystrokes("f12");
    t.frame();
    // A lines message without id, generation or lines tells the host to stop.
    EXPECT_EQ(finder.last(), (Value { { "kind", "terminalProvider" }, { "action", "lines" } }));
}

TEST(ExtensionTerminals, SentTextRunsUnlessTheHostSaysNot)
{
    // A line feed, alone or after a carriage return, becomes one carriage return, the key that
    // runs a line. With execute set, one is added at the end unless the text already has it:
    // "one\ntwo\n" gets no second, and an empty text becomes a single one. Without execute nothing
    // is added.
    const std::tuple<const char*, bool, const char*> cases[] = {
        { "one\r\ntwo", true, "one\rtwo\r" },
        { "one\ntwo\n", true, "one\rtwo\r" },
        { "one\r\ntwo", false, "one\rtwo" },
        { "", true, "\r" },
        { "lone\rcarriage", false, "lone\rcarriage" },
    };
    for (const auto& [text, execute, expected] : cases)
        EXPECT_EQ(app::window::terminal_send_text(text, execute), expected) << text;
}

} // namespace
