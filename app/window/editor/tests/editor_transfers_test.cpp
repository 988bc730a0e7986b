// Pastes, drops and copies in a real window whose extension hosts have transfer providers: two
// recording hosts receive the window's "transfer" messages and answer with the events a host
// script sends, and the editor's file and text show what was applied.
#include <gtest/gtest.h>

#include <fstream>

#include "app/hosts/tests/recording_host.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/editor_transfers.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/file_uri.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace {

namespace fs = std::filesystem;
using app::hosts::testing::RecordingHost;
using app::window::Ostrel;
using base::json::Value;

// Opens notes.md in a trusted folder and plays the part of its extension hosts. announce()
// registers a RecordingHost, paste() starts a transfer, event() feeds in that host's answers, and
// text(), pending() and chooser() show how far the transfer got. The free helpers build the
// answers and pick out what a host was sent. A request's id has to be copied from the recorded
// message into the answers, because answers are matched by it.
struct TransferWindow {
    app::window::fixtures::OpenWindow w;
    // Resolved once, so the trusted folder, the announced root and the file URI share one spelling
    // even if the temporary directory is reached through a symlink. The members below are built
    // from it, so their order of declaration matters.
    fs::path root { fs::canonical(w.place.path()) };
    fs::path file { root / "notes.md" };
    std::string uri { *base::path_to_file_uri(file) };
    // Zero stands for "not open yet"; the constructor settles until a document gives it another
    // value.
    std::uint64_t id { 0 };

    TransferWindow()
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the editor opens the file.
        std::ofstream(file) << "hello\n";
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            o.settings.settings.trusted_folders = { root };
            app::window::open_editor_file(o, 0, file, false, window, c);
        });
        w.settle([&] {
            // One file is opened, so whichever key the loop ends on is that file's editor.
            for (const auto& [editor, document] : ostrel().editors.documents)
                id = editor;
            return id != 0;
        });
    }
    const Ostrel& ostrel() { return w.view.read(w.cx.app()); }
    // The host's own sink goes along with the event, which tells the window who is speaking. Tests
    // use this to send a well-formed answer from the wrong host.
    void event(RecordingHost& host, Value event)
    {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            app::window::dispatch_host_window_event(o, 1, host.sink, event, window, c);
        });
    }
    // A trusted command host over the folder with paste and drop providers for the file.
    void announce(RecordingHost& host, Value modes = Value::array({ "paste", "drop" }))
    {
        event(host, Value { { "kind", "catalog" }, { "catalog", { { "extensions", Value::array() }, { "commands", Value::array() },
            { "documents", Value::array() }, { "root", root.string() }, { "language", false }, { "trusted", true } } } });
        // Narrowing `modes` makes a host that must be left out: with "drop" alone it gets no paste
        // request.
        event(host, Value { { "kind", "transferProviders" }, { "docs", Value::array({ Value { { "uri", uri }, { "modes", modes } } }) } });
    }
    // The document must still be open, as the result of find() is dereferenced unchecked.
    std::string text() { return ::text::rope_to_string(ostrel().editors.documents.find(id)->view.read(w.cx.app()).text()); }
    // Points into the window's own state, so fetch it again after each event instead of keeping
    // it.
    const app::window::PendingTransfer* pending() { return ostrel().vscode->transfers.pending ? &*ostrel().vscode->transfers.pending : nullptr; }
    // The clipboard has to be filled before the key is pressed. `metadata` is what a copy made in
    // the editor leaves beside its text; without it the entry looks like one from another program.
    void paste(const std::string& clip, std::optional<std::string> metadata = std::nullopt)
    {
        w.cx.platform().set_clipboard(gui::ClipboardItem { clip, std::move(metadata) });
        w.window.simulate_keystrokes("ctrl-v");
        w.window.draw();
    }
    // Moving the clock is followed by a draw, so that the window has a frame in which to react to
    // the new time.
    void wait(std::chrono::seconds time)
    {
        w.cx.advance_clock(time);
        w.window.draw();
    }
    // Empty when no modal is open and also when another kind of pick is showing, so an empty
    // result means that the transfer chooser is not up.
    std::vector<std::string> chooser()
    {
        std::vector<std::string> rows;
        const auto& state = ostrel().modal.surface.state;
        if (const auto* pick = state ? std::get_if<app::dialogs::OptionPickModal>(&*state) : nullptr)
            if (pick->purpose == app::window::transfer_choice_pick)
                for (const auto& option : pick->options)
                    rows.push_back(option.label);
        return rows;
    }
};

// The "transfer" messages of one mode a host received.
std::vector<Value> sent(const RecordingHost& host, std::string_view mode)
{
    std::vector<Value> out;
    // The empty defaults let messages that lack a kind or mode be passed over.
    for (const auto& message : host.received)
        if (message.value("kind", std::string()) == "transfer" && message.value("mode", std::string()) == mode)
            out.push_back(message);
    return out;
}

Value offer(const char* title, std::optional<const char*> kind = std::nullopt, Value yields = Value::array())
{
    Value out { { "title", title }, { "yields", std::move(yields) } };
    // Left out altogether when not given, so the offer has no "kind" key rather than a null one.
    if (kind)
        out["kind"] = *kind;
    return out;
}

Value offers(const std::string& id, Value list) { return Value { { "kind", "transferOffers" }, { "id", id }, { "offers", std::move(list) } }; }

// A host's edit of `path` (whose text it saw as `base`): `text` inserted at the line's start.
Value result(const std::string& id, const fs::path& path, std::string_view base, std::string text)
{
    // The digest is the SHA-256 of the text the host claims to have seen, sent as 32 numbers.
    // Reading the bytes as unsigned char keeps them within 0 to 255.
    Value digest = Value::array();
    for (unsigned char byte : base::sha256(base))
        digest.push_back(byte);
    // Start and end are equal, so nothing is replaced: "ONE " on "hello\n" gives "ONE hello\n".
    Value edit { { "range", { { "start", { { "line", 0 }, { "character", 0 } } }, { "end", { { "line", 0 }, { "character", 0 } } } } },
        { "newText", std::move(text) } };
    return Value { { "kind", "transferResult" }, { "id", id },
        { "files", Value::array({ Value { { "uri", *base::path_to_file_uri(path) }, { "digest", std::move(digest) }, { "edits", Value::array({ edit }) } } }) } };
}

TEST(EditorTransfers, TwoHostsAreAskedTheChooserWaitsForBothAndTheChosenEditIsApplied)
{
    TransferWindow t;
    RecordingHost first, second, stranger;
    t.announce(first);
    t.announce(second);
    t.announce(stranger, Value::array({ "drop" }));
    t.paste("pasted");
    ASSERT_NE(t.pending(), nullptr) << "hosts with paste providers take the paste over";
    EXPECT_EQ(t.text(), "hello\n") << "nothing is inserted while offers are awaited";
    auto asked = sent(first, "paste");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(sent(second, "paste"), asked) << "both hosts get the same request";
    EXPECT_TRUE(sent(stranger, "paste").empty()) << "a host without a paste provider is not asked";
    std::string id = asked[0]["id"];
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(asked[0]["uri"], t.uri);
    EXPECT_EQ(asked[0]["text"], "pasted");
    // The clipboard entry was set without metadata, so there is no earlier copy to name.
    EXPECT_TRUE(asked[0]["copy"].is_null());
    EXPECT_EQ(asked[0]["paths"], Value::array());
    // The caret has not moved since the file opened, hence one empty range at its start.
    EXPECT_EQ(asked[0]["ranges"], Value::parse(R"([{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}])"));

    // An answer from a host not asked, or for another id, changes nothing.
    t.event(stranger, offers(id, Value::array({ offer("Intruder") })));
    // As long as a real id, so it is turned down for its value and not its length.
    t.event(first, offers(std::string(64, '0'), Value::array({ offer("Stale") })));
    EXPECT_TRUE(t.pending()->offers.empty());
    // The plain-text offer yields to "text" and arrives first; the chooser waits for the second host.
    t.event(first, offers(id, Value::array({ offer("Plain again", "text.plain", Value::array({ "text" })) })));
    EXPECT_TRUE(t.chooser().empty()) << "the chooser opens only after every host answered";
    t.event(second, offers(id, Value::array({ offer("Link", "text.uri-list"), offer("Shout") })));
    // "Plain again" came first but yields to "text", so both of the second host's offers pass it.
    // "Plain Text" was sent by neither host; the window adds it as the last row.
    EXPECT_EQ(t.chooser(), (std::vector<std::string> { "Link", "Shout", "Plain again", "Plain Text" }))
        << "an offer that yields to a present kind goes after those that do not";
    EXPECT_EQ(std::get<app::dialogs::OptionPickModal>(*t.ostrel().modal.surface.state).title, "Paste As");

    // Down moves from "Link" to "Shout", which is entry 1 of the second host's answer.
    t.w.window.simulate_keystrokes("down enter");
    t.w.window.draw();
    auto resolve = sent(second, "resolve");
    ASSERT_EQ(resolve.size(), 1u) << "the chosen offer's own host resolves it";
    EXPECT_EQ(resolve[0]["index"], 1) << "with the index in that host's answer";
    EXPECT_TRUE(sent(first, "resolve").empty());

    // Id, digest and edit are all valid here, so the sender alone is the reason it has no effect.
    t.event(first, result(id, t.file, "hello\n", "FIRST ")); // not the resolving host
    EXPECT_EQ(t.text(), "hello\n");
    t.event(second, result(id, t.file, "hello\n", "SHOUTED "));
    EXPECT_EQ(t.text(), "SHOUTED hello\n");
    EXPECT_EQ(t.pending(), nullptr);
    EXPECT_EQ(sent(first, "cancel").size(), 1u) << "every host asked hears the end";
    EXPECT_EQ(sent(second, "cancel").size(), 1u);
    EXPECT_TRUE(sent(stranger, "cancel").empty());
}

TEST(EditorTransfers, ATransferEndsByOneOfferNoneEscapeTheClockAChangeOrAnEditOutsideTheRoot)
{
    base::testing::TempDir elsewhere;
    // A second temporary directory, so the file exists and could be written but lies outside the
    // announced root.
    fs::path outside = fs::canonical(elsewhere.path()) / "other.md";
    std::ofstream(outside) << "other\n";
    // `then` plays the host and user after a paste of "pasted" has been sent out. `text` is what
    // the editor must hold at the end, and a null `error` means that no error notice is looked
    // for.
    struct Case {
        const char* what;
        std::function<void(TransferWindow&, RecordingHost&, const std::string&)> then;
        const char* text;
        const char* error;
    } cases[] = {
        { "one offer resolves at once",
            [](TransferWindow& t, RecordingHost& h, const std::string& id) {
                // With a single offer the host is asked to resolve it without a chooser, even
                // though plain text would have been another choice.
                t.event(h, offers(id, Value::array({ offer("Only") })));
                EXPECT_TRUE(t.chooser().empty());
                EXPECT_EQ(sent(h, "resolve").size(), 1u);
                t.event(h, result(id, t.file, "hello\n", "ONE "));
            },
            "ONE hello\n", nullptr },
        { "no offer inserts the plain text",
            [](TransferWindow& t, RecordingHost& h, const std::string& id) { t.event(h, offers(id, Value::array())); }, "pastedhello\n", nullptr },
        { "Escape while offers are awaited inserts nothing",
            [](TransferWindow& t, RecordingHost&, const std::string&) {
                // Unlike an empty answer, which falls back to the plain text, Escape drops the
                // paste altogether.
                t.w.window.simulate_keystrokes("escape");
                t.w.window.draw();
                EXPECT_EQ(t.ostrel().panes.panes[0].active_tab()->editor_id(), t.id) << "Escape goes no further than the transfer";
            },
            "hello\n", nullptr },
        { "hosts that never answer leave the plain text after 15 s",
            [](TransferWindow& t, RecordingHost&, const std::string&) {
                // 14 s is just inside the limit, and the next 2 s bring the total to 16 s, just
                // past it.
                t.wait(std::chrono::seconds(14));
                EXPECT_NE(t.pending(), nullptr);
                t.wait(std::chrono::seconds(2));
            },
            "pastedhello\n", nullptr },
        { "a chosen host that never answers is given up 15 s after the choice",
            [](TransferWindow& t, RecordingHost& h, const std::string& id) {
                // The second wait ends 20 s after the paste but 10 s after the choice, so the
                // transfer must still be pending. Six more seconds make 16 s since the choice and
                // end it. Nothing is inserted then, because an offer had already been chosen over
                // the plain text.
                t.wait(std::chrono::seconds(10));
                t.event(h, offers(id, Value::array({ offer("Only") })));
                t.wait(std::chrono::seconds(10));
                EXPECT_NE(t.pending(), nullptr) << "the clock starts again at the choice";
                t.wait(std::chrono::seconds(6));
            },
            "hello\n", nullptr },
        { "typing meanwhile ends it",
            [](TransferWindow& t, RecordingHost& h, const std::string& id) {
                // The typed character changes the text under the transfer. The empty answer that
                // follows would otherwise insert "pasted", so "xhello" shows that it came too
                // late.
                t.w.window.simulate_input("x");
                t.w.window.draw();
                t.event(h, offers(id, Value::array()));
            },
            "xhello\n", nullptr },
        { "the chooser closed without a choice ends it",
            [](TransferWindow& t, RecordingHost& h, const std::string& id) {
                t.event(h, offers(id, Value::array({ offer("A"), offer("B") })));
                // Two offers plus the window's own "Plain Text" row.
                EXPECT_EQ(t.chooser().size(), 3u);
                t.w.window.simulate_keystrokes("escape");
                t.w.window.draw();
                EXPECT_TRUE(t.chooser().empty());
                t.wait(std::chrono::seconds(1)); // the next frame sees it closed
            },
            "hello\n", nullptr },
        { "an edit of a file outside the host's root is refused whole",
            [&](TransferWindow& t, RecordingHost& h, const std::string& id) {
                t.event(h, offers(id, Value::array({ offer("Only") })));
                Value answer = result(id, t.file, "hello\n", "MINE ");
                // One answer now holds an allowed edit and a forbidden one, both with matching
                // digests. Neither may be applied: "MINE " must not appear in the editor although
                // its own file is inside the root.
                answer["files"].push_back(result(id, outside, "other\n", "THEIRS ")["files"][0]);
                t.event(h, answer);
            },
            "hello\n", "Transfer edit outside the trusted workspace" },
        { "a host's error is shown",
            [](TransferWindow& t, RecordingHost& h, const std::string& id) {
                t.event(h, offers(id, Value::array({ offer("Only") })));
                // An error takes the place of "files" in the result, and its text must reach a
                // notice.
                t.event(h, Value { { "kind", "transferResult" }, { "id", id }, { "error", "Provider broke" } });
            },
            "hello\n", "Provider broke" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window and host for each case, so the message counts below belong to that case
        // alone.
        TransferWindow t;
        RecordingHost host;
        t.announce(host);
        t.paste("pasted");
        ASSERT_EQ(sent(host, "paste").size(), 1u);
        std::string id = sent(host, "paste")[0]["id"];
        c.then(t, host, id);
        EXPECT_EQ(t.text(), c.text);
        EXPECT_EQ(t.pending(), nullptr);
        EXPECT_EQ(sent(host, "cancel").size(), 1u) << "the host hears the end once";
        bool shown = false;
        // `c.error` is tested first because find() must not be given a null pointer.
        for (const auto& notice : t.ostrel().notices.queue())
            shown = shown || (c.error && notice.text.find(c.error) != std::string::npos);
        EXPECT_EQ(shown, c.error != nullptr);
        // "other\n" is 6 bytes, so any text inserted into the outside file would show here.
        EXPECT_EQ(fs::file_size(outside), 6u);
    }
}

TEST(EditorTransfers, ACopyIsAnnouncedThePasteOfItsEntryNamesItAndALateClipboardStillReachesTheHosts)
{
    TransferWindow t;
    RecordingHost host;
    t.announce(host);
    // Two steps from the start of the file select "he", characters 0 to 2.
    t.w.window.simulate_keystrokes("shift-right shift-right");
    t.w.window.simulate_keystrokes("ctrl-c");
    auto copies = sent(host, "copy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]["text"], "he");
    EXPECT_EQ(copies[0]["ranges"], Value::parse(R"([{"start":{"line":0,"character":0},"end":{"line":0,"character":2}}])"));
    const auto& clip = t.w.cx.platform().clipboard();
    ASSERT_TRUE(clip && clip->metadata);
    EXPECT_EQ(clip->text, "he");
    // The copy's id travels in the clipboard metadata, which is how a later paste can name the
    // copy it came from.
    EXPECT_EQ(*clip->metadata, copies[0]["id"].get<std::string>());

    // Drops the selection and puts the caret after "hello", so the paste adds to the line instead
    // of replacing "he".
    t.w.window.simulate_keystrokes("end");
    t.w.window.simulate_keystrokes("ctrl-v");
    EXPECT_EQ(sent(host, "paste").back()["copy"], copies[0]["id"]);
    // No offers means plain text, which also finishes this transfer before the next paste.
    t.event(host, offers(sent(host, "paste").back()["id"], Value::array()));
    EXPECT_EQ(t.text(), "hellohe\n");
    t.paste("from elsewhere", "not ours");
    EXPECT_TRUE(sent(host, "paste").back()["copy"].is_null()) << "an entry of another copy names none";
    // Ends the pending paste, so the held clipboard read below starts with no transfer under way.
    t.w.window.simulate_keystrokes("escape");

    // Another program's clipboard answers later; its text then goes to the hosts.
    t.w.cx.platform().hold_clipboard_reads(true);
    t.w.cx.platform().set_clipboard(gui::ClipboardItem { "late", std::nullopt });
    // Earlier pastes are already recorded, so the checks compare against this count.
    std::size_t before = sent(host, "paste").size();
    t.w.window.simulate_keystrokes("ctrl-v");
    t.w.window.draw();
    // The read is still held, and no request may go out before the text is known.
    EXPECT_EQ(sent(host, "paste").size(), before);
    t.w.cx.platform().answer_clipboard_reads();
    // Lets the work waiting on the clipboard answer run before the messages are counted.
    t.w.cx.run_until_parked();
    ASSERT_EQ(sent(host, "paste").size(), before + 1);
    EXPECT_EQ(sent(host, "paste").back()["text"], "late");
}

TEST(EditorTransfers, DroppedPathsGoToTheDropHostsOrStraightIntoTheText)
{
    TransferWindow t;
    // The byte 0xff is never valid in UTF-8, so the inserted text has to be a lossy form of the
    // name while the path keeps its raw bytes.
    fs::path picture = t.root / "p\xff.png";
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        // Offset 5 lies after "hello" and before the line break. No host has been announced yet,
        // so the text is inserted without any request.
        app::window::begin_data_transfer(o, t.id, base::utf8::lossy(picture.native()), std::nullopt, { picture }, 5, window, c);
    });
    EXPECT_EQ(t.text(), "hello" + base::utf8::lossy(picture.native()) + "\n") << "without hosts the text goes in at the drop point";

    RecordingHost host;
    t.announce(host, Value::array({ "drop" }));
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        // Neither path was created on disk; the test needs their names alone.
        app::window::drop_paths_into_editor(o, t.id, { picture, t.root / "b.txt" }, gui::Point<gui::Pixels> { gui::px(0), gui::px(0) }, window, c);
    });
    auto drops = sent(host, "drop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0]["paths"].size(), 2u);
    // Paths are joined by a line break with none after the last one.
    EXPECT_EQ(drops[0]["text"], base::utf8::lossy(picture.native()) + "\n" + (t.root / "b.txt").string());
    EXPECT_EQ(drops[0]["ranges"][0]["start"], drops[0]["ranges"][0]["end"]) << "one empty range at the drop point";
    t.event(host, offers(drops[0]["id"], Value::array({ offer("A"), offer("B") })));
    // Drops share the paste chooser, and the title is what tells the two apart.
    EXPECT_EQ(std::get<app::dialogs::OptionPickModal>(*t.ostrel().modal.surface.state).title, "Drop As");
}

} // namespace
