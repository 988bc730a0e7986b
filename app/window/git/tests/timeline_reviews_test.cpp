// The Timeline dialog and the Comments panel in a real window: hosts are recording sinks with
// catalogs, the menus those of an installed extension's manifest.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/hosts/tests/recording_host.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/file_uri.hpp"
#include "ui-components/codicons.hpp"
#include "app/window/git/review_threads.hpp"
#include "app/window/git/timeline.hpp"
#include "app/window/editor/editor.hpp"

namespace {

namespace fs = std::filesystem;
using app::hosts::testing::RecordingHost;
using app::window::Ostrel;
using base::json::Value;

// The ids here must agree with the rest of the fixture: publisher and name make "acme.reviews",
// the id enabled below. The Resolve clause needs both an unresolved thread and the controller
// "acme.review" that thread() fills in. Compare applies to entries whose context is "version", so
// an entry without a context gets no command.
constexpr const char* manifest = R"({
  "name": "reviews", "publisher": "acme", "version": "1.0.0", "main": "extension.js",
  "contributes": {
    "commands": [
      { "command": "reviews.reply", "title": "Reply" },
      { "command": "reviews.resolve", "title": "Resolve" },
      { "command": "reviews.quote", "title": "Quote" },
      { "command": "history.compare", "title": "Compare" }
    ],
    "menus": {
      "comments/commentThread/context": [{ "command": "reviews.reply" }],
      "comments/commentThread/title": [{ "command": "reviews.resolve", "when": "commentThreadState == unresolved && commentController == acme.review" }],
      "comments/comment/title": [{ "command": "reviews.quote" }],
      "timeline/item/context": [{ "command": "history.compare", "when": "timelineItem == version" }]
    }
  }
})";

// Each test builds its own window and plays the hosts by hand: announce() makes a host known with
// its trust, dispatch() feeds events in its name, and of_kind() reads back what the window sent
// it. A host has to be announced before a view opens for it to be asked.
struct ViewsWindow {
    app::window::fixtures::OpenWindow w;
    // Declared after w, because its initialiser reads the window's folder. The canonical form
    // matters since this one path serves as trusted folder, as catalog root and in the URIs the
    // tests expect.
    fs::path root { fs::canonical(w.place.path()) };

    ViewsWindow()
    {
        // The file whose history is shown: trust goes by real files.
        std::ofstream(root / "notes.txt") << "notes\n";
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            o.settings.settings.trusted_folders = { root };
            std::vector<std::string> problems;
            auto read = app::hosts::parse_vscode_manifest(root, base::json::parse(manifest).value(), "en", problems);
            // A fatal assertion leaves just this lambda, so a manifest that does not parse fails
            // the test but the constructor still returns, with no extension installed.
            ASSERT_TRUE(read);
            o.vscode = std::make_shared<app::window::VSCodeExtensions>();
            // The result of a scan is written in by hand, so the menus come from the manifest
            // above and not from whatever is installed on the machine.
            o.vscode->scanned = true;
            o.vscode->installed = { *read };
            o.settings.settings.vscode.enabled = { "acme.reviews" };
            o.vscode->scanned_enabled = o.settings.settings.vscode.enabled; // as scanned
        });
    }
    void announce(RecordingHost& host, bool trusted)
    {
        // The root has to be present: sync_timeline_view skips a host whose catalog names none.
        // The trust flag is what separates the two hosts of the first test.
        dispatch(host, Value { { "kind", "catalog" }, { "catalog", { { "extensions", Value::array() }, { "commands", Value::array() },
            { "documents", Value::array() }, { "root", root.string() }, { "language", false }, { "trusted", trusted } } } });
    }
    void dispatch(RecordingHost& host, const Value& event)
    {
        // The sender is identified by its sink and not by a field of the event, so the same handle
        // sent through two hosts means two different things.
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            app::window::dispatch_host_window_event(o, 1, host.sink, event, window, c);
        });
    }
    const Ostrel& ostrel() { return w.view.read(w.cx.app()); }
    void keys(const char* keys)
    {
        w.window.simulate_keystrokes(keys);
        frame();
    }
    // One run of the window's frame duties, then a drawing.
    void frame()
    {
        // The order matters: the clock moves first so that timers fall due, then the waiting tasks
        // run, and the drawing comes last so that lookups by element id see the result.
        w.cx.advance_clock(std::chrono::milliseconds(40));
        w.cx.run_until_parked();
        w.window.draw();
    }
    // Messages keep the order in which the host received them. Tests rely on this: back() is the
    // newest message, and a count taken before and after an action shows whether anything was
    // sent.
    static std::vector<Value> of_kind(const RecordingHost& host, const char* kind)
    {
        std::vector<Value> out;
        for (const auto& message : host.received)
            if (message.value("kind", std::string()) == kind)
                out.push_back(message);
        return out;
    }
};

// Member order aside.
bool same(const Value& a, const Value& b) { return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump()); }

// The handle is fixed at 1, so a further call for the same view speaks for the same source. The
// view number has to be the one from the host's "open" message, or the event is ignored.
Value timeline_items(std::uint64_t view, const char* items, bool more)
{
    // Numbers as a host's JSON reads: unsigned.
    return Value { { "kind", "timeline" }, { "view", view }, { "handle", std::uint64_t(1) }, { "label", "Fixture History" }, { "source", "fixture" },
        { "more", more }, { "items", Value::parse(items) } };
}

TEST(TimelineDialog, HostsOfTheFilesTrustFillItAndItsRowsRunCommandsAndPage)
{
    ViewsWindow t;
    RecordingHost trusted, restricted;
    t.announce(trusted, true);
    t.announce(restricted, false);
    fs::path file = t.root / "notes.txt";
    // Opening asks the hosts before it returns, so the request can be read straight away without
    // drawing a frame.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::open_timeline(o, file, false, window, c); });
    auto opened = ViewsWindow::of_kind(trusted, "timeline");
    // Fatal, because the lines below index the first message.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["action"], "open");
    EXPECT_EQ(opened[0]["workspace"], false);
    EXPECT_EQ(opened[0]["uri"], base::path_to_file_uri(file).value());
    // The number is made anew for each opened view, so it is taken from the message. Later events
    // must repeat it and the expected replies below contain it.
    std::uint64_t view = opened[0]["view"];
    EXPECT_TRUE(ViewsWindow::of_kind(restricted, "timeline").empty()) << "a restricted host does not serve a trusted file";
    // The text is the placeholder alone: no source has answered yet, so there is not even a
    // heading in the list.
    EXPECT_EQ(t.w.window.text_in("timeline-entries"), "No history entries to show.");

    // Two entries and "more" set give three rows: entries at 0 and 1, and the "Load more" row at
    // 2. Entries and paging rows share one numbering, hence "timeline-more:2" below.
    t.dispatch(trusted, timeline_items(view, R"([{"key":5,"label":"Version 1","timestamp":1000,"context":"version","action":true},
        {"key":6,"label":"Version 2","description":"older","timestamp":2000,"action":true}])", true));
    // Events for another view, and items with a fractional timestamp, change nothing.
    t.dispatch(trusted, timeline_items(view + 1, R"([{"key":9,"label":"Other view","timestamp":1,"action":false}])", false));
    t.dispatch(trusted, timeline_items(view, R"([{"key":7,"label":"Fraction","timestamp":1.5,"action":false}])", false));
    t.frame();
    EXPECT_NE(t.w.window.text_in("timeline-entry:0").find("Version 1"), std::string::npos);
    EXPECT_NE(t.w.window.text_in("timeline-entry:1").find("older"), std::string::npos);
    // This also proves that the two ignored events left no trace: both said there was no more, and
    // taking either for this source would have removed the row.
    EXPECT_TRUE(t.w.window.try_find("timeline-more:2"));

    // The cases run in order, each from the highlight the last one left. Enter runs row 0; two
    // downs reach the paging row 2; two ups end on row 0 whether or not the paging row is still
    // shown, as the highlight stops at the top. There Shift+F10 opens the commands and Enter picks
    // the first.
    const struct {
        const char* keys;
        Value sent;
    } cases[] = {
        { "enter", { { "kind", "timeline" }, { "action", "run" }, { "view", view }, { "handle", 1 }, { "key", 5 } } },
        { "down down enter", { { "kind", "timeline" }, { "action", "more" }, { "view", view }, { "handle", 1 } } },
        { "up up shift-f10 enter",
          { { "kind", "timeline" }, { "action", "run" }, { "view", view }, { "handle", 1 }, { "key", 5 }, { "command", "history.compare" } } },
    };
    for (const auto& c : cases) {
        t.keys(c.keys);
        Value sent = ViewsWindow::of_kind(trusted, "timeline").back();
        EXPECT_TRUE(same(sent, c.sent)) << c.keys << ": " << sent.dump();
    }
    // Version 2 has no context value: no command of the menu applies to it.
    std::size_t before = ViewsWindow::of_kind(trusted, "timeline").size();
    // Down moves from Version 1 to Version 2. With no command to offer, no menu opens, which
    // matters for the next step too: an open menu would swallow the typed filter.
    t.keys("down shift-f10");
    EXPECT_EQ(ViewsWindow::of_kind(trusted, "timeline").size(), before);

    // Typing filters the entries.
    t.keys("2");
    // Element numbers count the rows that pass the filter. "2" occurs in the label "Version 2" but
    // not in "Version 1", so the second entry is now row 0 and there is no entry at 1.
    EXPECT_NE(t.w.window.text_in("timeline-entry:0").find("Version 2"), std::string::npos);
    EXPECT_FALSE(t.w.window.try_find("timeline-entry:1"));

    // A second dialog closes the first; Escape closes the second.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::open_timeline(o, t.root, true, window, c); });
    auto messages = ViewsWindow::of_kind(trusted, "timeline");
    // Guards the index two from the end. The old view's close has to come just before the new
    // view's open, since open_timeline ends the old view first.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_TRUE(same(messages[messages.size() - 2], Value { { "kind", "timeline" }, { "action", "close" }, { "view", view } }));
    Value second = messages.back();
    EXPECT_EQ(second["action"], "open");
    EXPECT_EQ(second["workspace"], true);
    // Escape itself closes the dialog. The "close" message and the cleared view follow from
    // sync_timeline_view, which finds that the dialog has gone.
    t.keys("escape");
    EXPECT_TRUE(same(ViewsWindow::of_kind(trusted, "timeline").back(), Value { { "kind", "timeline" }, { "action", "close" }, { "view", second["view"] } }));
    EXPECT_FALSE(t.ostrel().timeline.view);
}

// The four entries cover the icon cases: a theme icon by name, a picture by path, no icon at all,
// and a name that has no glyph. The second has no tip, and the first and third differ in theirs,
// so each tip can be told from the others.
TEST(TimelineDialog, EntriesShowTheirIconsBeforeTheLabelAndTheirTipsUnderThePointerAndForTheHighlightedOne)
{
    ViewsWindow t;
    RecordingHost host;
    t.announce(host, true);
    // A picture the host names by path, as an icon URI of an extension's folder would be.
    fs::path picture = t.root / "entry.svg";
    std::ofstream(picture) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#c00"/></svg>)";
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::open_timeline(o, t.root / "notes.txt", false, window, c); });
    // The at() call throws when no host was asked, which fails the test here and not later with a
    // wrong view number.
    std::uint64_t view = ViewsWindow::of_kind(host, "timeline").at(0)["view"];
    Value items = Value::array();
    items.push_back({ { "key", 1 }, { "label", "Commit" }, { "timestamp", 1000 }, { "tooltip", "**Bold** tip" }, { "icon", { { "name", "git-commit" } } }, { "action", true } });
    // Light and dark name the same file, so the result does not depend on the theme the test
    // window happens to use.
    items.push_back({ { "key", 2 }, { "label", "Picture" }, { "timestamp", 2000 }, { "icon", { { "light", picture.string() }, { "dark", picture.string() } } }, { "action", true } });
    items.push_back({ { "key", 3 }, { "label", "Plain" }, { "timestamp", 3000 }, { "tooltip", "no marks" }, { "action", true } });
    items.push_back({ { "key", 4 }, { "label", "Unknown" }, { "timestamp", 4000 }, { "icon", { { "name", "no-such-icon" } } }, { "action", true } });
    // Writing the items out and parsing them again turns the signed literals above into the
    // unsigned numbers that a host's JSON would give.
    t.dispatch(host, timeline_items(view, items.dump().c_str(), false));
    t.frame();

    // The theme icon is its glyph, drawn before the label; the others keep a slot as wide, so
    // that the labels stand in line.
    auto glyph = ui_components::codicon("git-commit");
    // Fatal, because the glyph is dereferenced below.
    ASSERT_TRUE(glyph);
    EXPECT_EQ(t.w.window.text_in("timeline-icon:0"), std::string(*glyph));
    // Searching backwards from position 0 can match at the very start only, so this checks that
    // the row's text begins with the glyph.
    EXPECT_EQ(t.w.window.text_in("timeline-entry:0").rfind(std::string(*glyph), 0), 0u) << t.w.window.text_in("timeline-entry:0");
    for (int row = 0; row < 4; ++row) {
        const auto& icon = t.w.window.find("timeline-icon:" + std::to_string(row));
        // Checked for all four rows, including the one without an icon: a slot of another width or
        // at another place would push that label out of line.
        EXPECT_EQ(icon.bounds.size.width.value, 16.0f) << row;
        EXPECT_EQ(icon.bounds.origin.x.value, t.w.window.find("timeline-icon:0").bounds.origin.x.value) << row;
    }
    EXPECT_EQ(t.w.window.text_in("timeline-icon:3"), "") << "an unknown icon name draws nothing";
    // The picture comes once it is decoded off the UI thread.
    for (int i = 0; i < 400 && t.w.window.find("timeline-icon:1").kind != "svg"; ++i) {
        // A real pause, since the decoding runs on another thread that the test clock does not
        // drive. The loop gives up after 400 rounds of 5 ms, about two seconds. Each round lets
        // the posted redraw run and draws, because the element's kind changes only when it is
        // built again.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t.w.cx.run_until_parked();
        t.w.window.draw();
    }
    EXPECT_EQ(t.w.window.find("timeline-icon:1").kind, "svg");

    // The highlighted entry's tip shows below the list as rich text, and follows the keys.
    EXPECT_EQ(t.w.window.text_in("timeline-tooltip"), "Bold tip");
    // From row 0 to the picture entry, which has no tip; the next press reaches the third entry,
    // which has one.
    t.keys("down");
    EXPECT_FALSE(t.w.window.try_find("timeline-tooltip")) << "an entry without a tip shows none";
    t.keys("down");
    EXPECT_EQ(t.w.window.text_in("timeline-tooltip"), "no marks");

    // Under the pointer the entry's tip shows as the window's tooltip.
    t.w.window.simulate_mouse_move(t.w.window.find("timeline-entry:0").bounds.center());
    // The pointer rests for 600 ms of test time before the tooltip is looked for; no real waiting
    // is involved.
    t.w.cx.advance_clock(std::chrono::milliseconds(600));
    t.w.cx.run_until_parked();
    t.w.window.draw();
    ASSERT_TRUE(t.w.window.try_find("status-tooltip-scroll"));
    // The highlight is still on the third entry, whose tip is "no marks", so this text must come
    // from the entry under the pointer.
    EXPECT_EQ(t.w.window.text_in("status-tooltip-scroll"), "Bold tip");
    EXPECT_TRUE(t.w.window.save_png(OSTREL_TEST_ARTEFACT_DIR "/timeline-icons-tips.png"));
}

Value thread(bool expanded, const char* comments, bool resolved = false)
{
    return Value { { "owner", "acme.reviews" }, { "controller", "acme.review" }, { "label", "Fixture Review" }, { "uri", "file:///work/notes.txt" },
        { "range", Value::parse(R"({"start":{"line":2,"character":0},"end":{"line":2,"character":4}})") }, { "context", "open" },
        { "reply", true }, { "resolved", resolved }, { "expanded", expanded }, { "comments", Value::parse(comments) } };
}

// The panel does not expand or resolve a thread by itself. Keys send a request to the host, and
// the thread changes when the host sends the whole thread again, so the test answers each request
// in the host's place.
TEST(CommentsPanel, ThreadsShowWithTheirCommandsAndTheKeysExpandReplyAndRunThem)
{
    ViewsWindow t;
    RecordingHost host;
    t.announce(host, true);
    const char* one = R"([{"author":"Ann","body":"Is this right?","markdown":false}])";
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 3 }, { "value", thread(false, one) } });
    // A thread that does not read, and one for a handle of another host, change nothing.
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 4 }, { "value", { { "owner", "x" } } } });
    ASSERT_EQ(t.ostrel().reviews.threads.size(), 1u);
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::show_review_threads(o, window, c); });
    std::string header = t.w.window.text_in("review-thread:0");
    EXPECT_NE(header.find("Fixture Review · notes.txt:3"), std::string::npos) << header;
    EXPECT_NE(header.find("Resolve"), std::string::npos) << "the thread's title command applies while it is open";

    // Looks the messages up afresh on each call, so it gives the newest one at that moment.
    auto review = [&] { return ViewsWindow::of_kind(host, "review").back(); };
    t.keys("enter");
    EXPECT_TRUE(same(review(), Value { { "kind", "review" }, { "handle", 3 }, { "expand", true } })) << review().dump();
    // Right goes from the thread's header to its first command, and Enter runs that instead of
    // asking for the expansion.
    t.keys("right enter");
    EXPECT_TRUE(same(review(), Value { { "kind", "review" }, { "handle", 3 }, { "command", "reviews.resolve" } })) << review().dump();

    // The host expands it: its comment and reply box show; the comment's command carries its index.
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 3 }, { "value", thread(true, one) } });
    // Rows of the panel are numbered through: the header is 0 and the first comment 1. The command
    // sent for that comment carries index 0, its place within the thread.
    EXPECT_NE(t.w.window.text_in("review-comment:1").find("Is this right?"), std::string::npos);
    ASSERT_TRUE(t.w.window.try_find("review-reply:0"));
    t.keys("down right enter");
    EXPECT_TRUE(same(review(), Value { { "kind", "review" }, { "handle", 3 }, { "command", "reviews.quote" }, { "index", 0 } })) << review().dump();

    // A blank reply sends nothing; a reply goes with its spaces, and only the sent text is cleared.
    std::size_t before = ViewsWindow::of_kind(host, "review").size();
    // The key "r" on the thread's header opens the reply box and is not typed into it. Two spaces
    // are then the whole text, which counts as blank.
    t.keys("up r space space enter");
    EXPECT_EQ(ViewsWindow::of_kind(host, "review").size(), before);
    // Takes out the two spaces, so that the box holds exactly the text typed next and the
    // comparison of spaces means something.
    t.keys("backspace backspace");
    t.w.window.simulate_input(" looks fine ");
    t.keys("enter");
    EXPECT_TRUE(same(review(), Value { { "kind", "review" }, { "handle", 3 }, { "command", "reviews.reply" }, { "text", " looks fine " } })) << review().dump();
    // The first box is the right one, since a single thread has been replied to. The value is read
    // again on each call.
    auto box_text = [&] { return t.ostrel().reviews.boxes.begin()->second.input.read(t.w.cx.app()).value(); };
    // The confirmation repeats the text that was sent. When it differs from what the box holds
    // now, the box is left alone, so words typed after sending are not lost.
    t.dispatch(host, Value { { "kind", "reviewSent" }, { "handle", 3 }, { "text", "something else" } });
    EXPECT_EQ(box_text(), " looks fine ");
    t.dispatch(host, Value { { "kind", "reviewSent" }, { "handle", 3 }, { "text", " looks fine " } });
    EXPECT_EQ(box_text(), "");

    // A resolved thread has no Resolve; a removed one goes; so do the threads of a host that went.
    t.keys("escape");
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 3 }, { "value", thread(false, one, true) } });
    // Buttons are numbered over the commands that apply. With Resolve gone, Reply is number 0 and
    // there is no number 1.
    EXPECT_EQ(t.w.window.text_in("review-button-0:0"), "Reply");
    EXPECT_FALSE(t.w.window.try_find("review-button-0:1"));
    // A review event without a value is how a host takes its thread back.
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 3 } });
    EXPECT_TRUE(t.ostrel().reviews.threads.empty());
    {
        // Lives to the end of this block only. Its destruction is what stands for a host that went
        // away, so it must not move to the outer scope.
        RecordingHost gone;
        t.announce(gone, true);
        t.dispatch(gone, Value { { "kind", "review" }, { "handle", 1 }, { "value", thread(false, one) } });
        EXPECT_EQ(t.ostrel().reviews.threads.size(), 1u);
    }
    // The threads of a lost host are dropped some time later, not in the destructor, so the test
    // waits. The check after it reports the failure if the wait runs out.
    t.w.settle([&] { return t.ostrel().reviews.threads.empty(); });
    EXPECT_TRUE(t.ostrel().reviews.threads.empty());
}

TEST(CommentsPanel, MarkdownBodiesReadAsRichTextAndPlainOnesAsWritten)
{
    ViewsWindow t;
    RecordingHost host;
    t.announce(host, true);
    // The delimiter is needed: the first body has a closing parenthesis right before a quote,
    // which would end a plain raw string there.
    const char* comments = R"json([{"author":"Ann","body":"**Looks** fine, see [the guide](https://example.com/guide)","markdown":true},
        {"author":"Bob","body":"**not** bold","markdown":false}])json";
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 3 }, { "value", thread(true, comments) } });
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::show_review_threads(o, window, c); });
    ASSERT_TRUE(t.w.window.try_find("review-comment-body:1"));
    // Emphasis marks are gone and the link is reduced to its text. The number is the row's: the
    // header is 0, so the first comment is 1.
    EXPECT_EQ(t.w.window.text_in("review-comment-body:1"), "Looks fine, see the guide");
    EXPECT_NE(t.w.window.text_in("review-comment:1").find("Ann:"), std::string::npos);
    const auto body = t.w.window.find("review-comment-body:1").bounds.size;
    EXPECT_GT(body.width.value, 100.0f) << "the rich text has the row's room";
    EXPECT_GT(body.height.value, 0.0f);
    // A plain body is part of the row's own text and gets no rich text element, so the marks must
    // show up literally in the row.
    EXPECT_FALSE(t.w.window.try_find("review-comment-body:2"));
    EXPECT_NE(t.w.window.text_in("review-comment:2").find("Bob:**not** bold"), std::string::npos) << t.w.window.text_in("review-comment:2");
    EXPECT_TRUE(t.w.window.save_png(OSTREL_TEST_ARTEFACT_DIR "/comments-markdown.png"));
}

// The workspace history is the history of the folder whose trust applies to the active tab:
// an editor's folder too, not only a listing's.
TEST(TimelineDialog, WorkspaceHistoryOpensForTheFolderOfTheActiveTab)
{
    ViewsWindow t;
    fs::path elsewhere = t.root / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "plan.txt") << "plan\n";
    // The fixture trusts the root, which contains this folder. Left in place, that would make the
    // root the workspace; with no trusted folder the editor's own folder is the answer.
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders = {}; });
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        app::window::open_editor_file(o, o.panes.layout.active_pane, elsewhere / "plan.txt", false, window, c);
    });
    auto editor_active = [&] {
        const auto* tab = t.ostrel().panes.panes[t.ostrel().panes.layout.active_pane].active_tab();
        return tab && tab->editor_id();
    };
    // Opening the file finishes over later frames. The loop ends after 100 of them, and the
    // assertion below then says that no editor came.
    for (int i = 0; i < 100 && !editor_active(); ++i)
        t.frame();
    ASSERT_TRUE(editor_active());
    // Run as a command, because the choice of folder is made in the command and not in
    // open_timeline. No host is announced: the dialog opens without one.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) { app::window::run_command(o, "workspace-history", window, cx); });
    ASSERT_TRUE(t.ostrel().timeline.view);
    EXPECT_TRUE(t.ostrel().timeline.view->workspace);
    EXPECT_EQ(t.ostrel().timeline.view->target, elsewhere);
    t.keys("escape");
}

} // namespace

namespace {

// "Timeline: Show File History" shows the history of the file under the panel's cursor, and
// with an editor tab in front the history of the file it edits.
TEST(TimelineDialog, FileHistoryOpensForTheEntryUnderTheCursorAndForTheEditedFile)
{
    ViewsWindow t;
    RecordingHost host;
    t.announce(host, true);
    const std::string uri = base::path_to_file_uri(t.root / "notes.txt").value();
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(o.panes.layout.active_pane, app::panels::PanelLocation::local(t.root), c);
    });
    // Empty while there is no active tab, while the tab is not a folder list, or when the cursor
    // is beyond the entries, as in a listing that has not arrived. The caller can therefore poll
    // it from the start.
    auto cursor_name = [&]() -> std::string {
        const auto* tab = t.ostrel().panes.panes[t.ostrel().panes.layout.active_pane].active_tab();
        const auto* list = tab ? tab->folder_list() : nullptr;
        if (!list)
            return {};
        const auto& view = app::panels::location_list_current(*list);
        return view.cursor < view.entries->size() ? (*view.entries)[view.cursor].name : std::string();
    };
    for (int i = 0; i < 100 && cursor_name() != "notes.txt"; ++i) {
        // The listing arrives in its own time, so End is pressed again in each round; a press on a
        // list that is still empty has nothing to move to.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        t.keys("end");
    }
    ASSERT_EQ(cursor_name(), "notes.txt");
    // The order counts: F4 opens the file under the panel's cursor, which the first case leaves in
    // place.
    const struct {
        const char* name;
        const char* keys;
    } cases[] = { { "from the panel", "" }, { "from the editor", "f4" } };
    for (const auto& c : cases) {
        if (*c.keys) {
            t.keys(c.keys);
            for (int i = 0; i < 50 && !t.ostrel().panes.panes[t.ostrel().panes.layout.active_pane].active_tab()->editor_id(); ++i)
                t.frame();
            ASSERT_TRUE(t.ostrel().panes.panes[t.ostrel().panes.layout.active_pane].active_tab()->editor_id()) << c.name;
        }
        // The count shows that this command sent something. It also keeps back() off an empty list
        // in the first case, where nothing has been sent before.
        std::size_t before = ViewsWindow::of_kind(host, "timeline").size();
        t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx) { app::window::run_command(o, "file-history", window, cx); });
        auto messages = ViewsWindow::of_kind(host, "timeline");
        ASSERT_GT(messages.size(), before) << c.name << ": nothing opened";
        EXPECT_EQ(messages.back()["action"], "open") << c.name;
        EXPECT_EQ(messages.back()["uri"], uri) << c.name;
        ASSERT_TRUE(t.ostrel().timeline.view) << c.name;
        // Closing here lets the next case begin without a dialog, so that its F4 reaches the
        // panel.
        t.keys("escape");
        EXPECT_FALSE(t.ostrel().timeline.view) << c.name;
    }
}

} // namespace

namespace {

TEST(EditorReviews, ARangeReadsFromOneInLinesAndColumns)
{
    struct Case {
        const char* range;
        std::optional<std::string> label;
    } cases[] = {
        { R"({"start":{"line":0,"character":4},"end":{"line":2,"character":0}})", "1:5\u20133:1" },
        { R"({"start":{"line":9,"character":0},"end":{"line":9,"character":12}})", "10:1\u201310:13" },
        { R"({"start":{"line":0},"end":{"line":2,"character":0}})", std::nullopt },
        { R"({"start":{"line":-1,"character":0},"end":{"line":2,"character":0}})", std::nullopt },
        { "null", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::window::review_range_label(Value::parse(c.range)), c.label) << c.range;
}

// The threads on an open file show over its editor: "+" and the state while collapsed, its
// range from 1 (a click moves the caret there), the thread's title commands; expanded by the
// host, "−", its comments and the reply commands. A read-only editor offers its presentation
// menu; one open for editing does not.
TEST(EditorReviews, ThreadsOnTheFileShowOverItsEditorWithTheirRangeAndCommands)
{
    ViewsWindow t;
    RecordingHost host;
    t.announce(host, true);
    fs::path file = t.root / "notes.txt";
    std::ofstream(file) << "one\ntwo\nthree four\nfive\n";
    std::uint64_t editor = 0;
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::open_editor_file(o, 0, file, false, window, c); });
    // The document appears once the file is loaded. One file is open, so whichever id the loop
    // ends on is the right one, and 0 stands for none yet.
    t.w.settle([&] {
        for (const auto& [id, document] : t.ostrel().editors.documents)
            editor = id;
        return editor != 0;
    });
    ASSERT_NE(editor, 0u);
    Value on_file = thread(false, R"([{"author":"Ann","body":"Is this right?","markdown":false}])");
    // Now the thread belongs to the open file. This value is kept and altered later, as a host
    // would send the same thread again with a changed state.
    on_file["uri"] = *base::path_to_file_uri(file);
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 3 }, { "value", on_file } });
    // Another file's thread, and one without comments, stay off this editor.
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 5 }, { "value", thread(false, R"([{"author":"Bo","body":"x"}])") } });
    // A copy, so that on_file keeps its comment for the expansion below.
    Value empty = on_file;
    empty["comments"] = Value::array();
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 6 }, { "value", empty } });
    t.frame();
    ASSERT_TRUE(t.w.window.try_find("reviews:" + std::to_string(editor)));
    EXPECT_EQ(t.w.window.text_in("expand-3"), "+ Fixture Review · Unresolved");
    EXPECT_EQ(t.w.window.text_in("range-3"), "3:1\u20133:5");
    EXPECT_FALSE(t.w.window.try_find("expand-5"));
    EXPECT_FALSE(t.w.window.try_find("expand-6"));
    EXPECT_FALSE(t.w.window.try_find("viewer-presentation:0")) << "an editor open for editing has no presentation menu";

    t.w.window.simulate_click(t.w.window.find("range-3").bounds.center());
    t.frame();
    const auto& state = t.ostrel().editors.documents.find(editor)->view.read(t.w.cx.app());
    // The range starts on the third line, and the two lines before it take four bytes each with
    // their line ends, so the caret belongs at offset 8.
    EXPECT_EQ(state.cursor_offset().value, std::string("one\ntwo\n").size());

    auto review = [&] { return ViewsWindow::of_kind(host, "review").back(); };
    // The id is made of the menu's name, the command, the thread's handle and the word "thread";
    // for a comment's command the last part is its index, as in "-3-0" further down.
    t.w.window.simulate_click(t.w.window.find("comments/commentThread/title-reviews.resolve-3-thread").bounds.center());
    t.frame();
    EXPECT_TRUE(same(review(), Value { { "kind", "review" }, { "handle", 3 }, { "command", "reviews.resolve" } })) << review().dump();
    t.w.window.simulate_click(t.w.window.find("expand-3").bounds.center());
    t.frame();
    EXPECT_TRUE(same(review(), Value { { "kind", "review" }, { "handle", 3 }, { "expand", true } })) << review().dump();

    // The click only asked for the expansion. The strip opens when the host sends the thread back
    // as expanded.
    on_file["expanded"] = true;
    t.dispatch(host, Value { { "kind", "review" }, { "handle", 3 }, { "value", on_file } });
    t.frame();
    EXPECT_EQ(t.w.window.text_in("expand-3"), "\u2212 Fixture Review · Unresolved");
    std::string strip = t.w.window.text_in("reviews:" + std::to_string(editor));
    EXPECT_NE(strip.find("Is this right?"), std::string::npos) << strip;
    EXPECT_TRUE(t.w.window.save_png(OSTREL_TEST_ARTEFACT_DIR "/editor-review-threads.png"));
    t.w.window.simulate_click(t.w.window.find("comments/comment/title-reviews.quote-3-0").bounds.center());
    t.frame();
    EXPECT_TRUE(same(review(), Value { { "kind", "review" }, { "handle", 3 }, { "command", "reviews.quote" }, { "index", 0 } })) << review().dump();
    EXPECT_TRUE(t.w.window.try_find("comments/commentThread/context-reviews.reply-3-thread"));

    // The same file read-only: the presentation menu shows "Text".
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::open_editor_file(o, 1, file, true, window, c); });
    // The read-only copy was opened in pane 1 beside the editable one in pane 0, and the ids of
    // the presentation menus end in the same numbers.
    t.w.settle([&] { return t.w.window.try_find("viewer-presentation:1") != nullptr; });
    ASSERT_TRUE(t.w.window.try_find("viewer-presentation:1"));
    EXPECT_EQ(t.w.window.text_in("viewer-presentation:1"), "Text");
}

} // namespace
